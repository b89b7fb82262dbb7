// qilfen-modem as a program: started for each test, spoken to through its pseudo-terminal
// as a terminal would (raw mode, a line rate set), and stopped by signal at the end. Every
// wait is bounded; a test that gets no answer fails instead of hanging.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

constexpr Millis kPatience = 5000ms;

// Reads from fd into `buffer` until it holds `needle` or the time is up; gives the text
// up to and including the needle (or all of it on time-out) and keeps the rest.
std::string readUntil(int fd, std::string& buffer, std::string_view needle, Millis limit) {
  const auto end = SteadyClock::now() + limit;
  for (;;) {
    const auto at = buffer.find(needle);
    if (at != std::string::npos) {
      std::string head = buffer.substr(0, at + needle.size());
      buffer.erase(0, at + needle.size());
      return head;
    }
    const auto left = std::chrono::duration_cast<Millis>(end - SteadyClock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0) break;
    char chunk[4096];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    buffer.append(chunk, static_cast<size_t>(n));
  }
  std::string all;
  all.swap(buffer);
  return all;
}

// Adds to `buffer` everything that arrives within `limit` (until end of file).
void readFor(int fd, std::string& buffer, Millis limit) {
  const auto end = SteadyClock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<Millis>(end - SteadyClock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0) return;
    char chunk[4096];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) return;
    buffer.append(chunk, static_cast<size_t>(n));
  }
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    ASSERT_GT(n, 0) << std::strerror(errno);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// The terminal's end of the line.
class Line {
 public:
  explicit Line(const std::string& path, speed_t speed = B2400) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return;
    termios t{};
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    tcsetattr(fd_, TCSANOW, &t);
  }
  ~Line() { close(); }
  bool isOpen() const { return fd_ >= 0; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void send(std::string_view bytes) { writeAll(fd_, bytes); }
  std::string until(std::string_view needle, Millis limit = kPatience) {
    return readUntil(fd_, buffer_, needle, limit);
  }
  // Sends a command and gives the answer up to its result line.
  std::string command(std::string_view bytes, std::string_view resultEnd = "\r\n") {
    send(bytes);
    std::string out = until(std::string(bytes));
    return out + until(resultEnd);
  }
  // What arrives within `limit` (after anything already read).
  std::string drain(Millis limit) {
    readFor(fd_, buffer_, limit);
    std::string out;
    out.swap(buffer_);
    return out;
  }

 private:
  int fd_ = -1;
  std::string buffer_;
};

struct Finished {
  int status = -1;  // exit status, or 128 + signal, or -1 when it had to be killed
  std::string out;
  std::string err;
};

class Modem {
 public:
  ~Modem() { stop(SIGKILL); }

  // Starts qilfen-modem and waits for its first line. maxFiles > 0 limits its descriptors.
  bool start(std::vector<std::string> args, int maxFiles = 0) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      closefrom(3);
      if (maxFiles > 0) {
        rlimit r{static_cast<rlim_t>(maxFiles), static_cast<rlim_t>(maxFiles)};
        setrlimit(RLIMIT_NOFILE, &r);
      }
      std::vector<char*> argv{const_cast<char*>(QILFEN_MODEM_BINARY)};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
    firstLine_ = readUntil(out_, outBuffer_, "\n", kPatience);
    const std::string prefix = "qilfen-modem: ";
    if (firstLine_.rfind(prefix, 0) == 0 && firstLine_.back() == '\n') {
      path_ = firstLine_.substr(prefix.size(), firstLine_.size() - prefix.size() - 1);
    }
    return !path_.empty();
  }

  // Sends the signal and waits (bounded) for the process to end.
  Finished stop(int signo = SIGTERM) {
    Finished f;
    if (pid_ <= 0) return f;
    kill(pid_, signo);
    f.status = reap();
    readFor(out_, outBuffer_, 0ms);
    readFor(err_, errBuffer_, 0ms);
    f.out = firstLine_ + outBuffer_;
    f.err = errBuffer_;
    ::close(out_);
    ::close(err_);
    return f;
  }

  std::string waitForMessage(std::string_view text) {
    return readUntil(err_, errBuffer_, text, kPatience);
  }

  // CPU time the process has used, from /proc.
  Millis cpuTime() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14 || i == 15) ticks += std::stol(field);  // utime, stime
    }
    return Millis(ticks * 1000 / sysconf(_SC_CLK_TCK));
  }

  const std::string& path() const { return path_; }
  const std::string& firstLine() const { return firstLine_; }
  pid_t pid() const { return pid_; }

 private:
  int reap() {
    int status = 0;
    const auto end = SteadyClock::now() + kPatience;
    while (SteadyClock::now() < end) {
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        return 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(5ms);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return -1;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string outBuffer_;
  std::string errBuffer_;
  std::string firstLine_;
  std::string path_;
};

// Runs qilfen-modem to its end (for options that make it stop at once).
Finished runToEnd(std::vector<std::string> args, int maxFiles = 0) {
  Modem m;
  m.start(std::move(args), maxFiles);
  Finished f = m.stop(0);  // signal 0: only wait
  return f;
}

std::string tempPath(const std::string& name) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("qilfen-modem-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

const std::string kOk = "\r\nOK\r\n";

// ---- Commands ----

struct Exchange {
  std::string send;
  std::string answer;  // exactly, up to and including its last line end
};

TEST(ModemProgram, CommandsOverThePty) {
  Modem modem;
  ASSERT_TRUE(modem.start({})) << modem.firstLine();
  Line line(modem.path());
  ASSERT_TRUE(line.isOpen());
  const std::vector<Exchange> session = {
      {"AT\r", "AT\r" + kOk},
      {"at\r\n", "at\r" + kOk},
      {"ATE0\r", "ATE0\r" + kOk},
      {"AT\r", kOk},
      {"ATE1V0\r", "0\r"},
      {"AT\r", "AT\r0\r"},
      {"ATV1\r", "ATV1\r" + kOk},
      {"ATS12?\r", "ATS12?\r\r\n050\r\n" + kOk},
      {"ATS12=25\r", "ATS12=25\r" + kOk},
      {"ATS12?\r", "ATS12?\r\r\n025\r\n" + kOk},
      {"A/", "A/\r\n025\r\n" + kOk},
      {"ATE1V1S12=30S12?\r", "ATE1V1S12=30S12?\r\r\n030\r\n" + kOk},
      {"xyATS99\x7f\x7f"
       "12?\r",
       "xyATS99\x7f\x7f"
       "12?\r\r\n030\r\n" +
           kOk},
      {"ATY\r", "ATY\r\r\nERROR\r\n"},
      {"ATO\r", "ATO\r\r\nNO CARRIER\r\n"},
      {"ATDT555-0123\r\n", "ATDT555-0123\r\r\nNO ANSWER\r\n"},
      {"ATV0DT5550123\r", "ATV0DT5550123\r8\r"},
      {"ATZ\r", "ATZ\r" + kOk},
      {"ATI\r", "ATI\r\r\nqilfen-modem 1.0, Hayes-compatible modem on a pseudo-terminal\r\n" + kOk},
      {"ATI1\r", "ATI1\r\r\n555-0100 demo\r\n" + kOk},
  };
  for (const auto& [send, answer] : session) {
    line.send(send);
    const std::string last = answer.substr(answer.size() - 2);
    std::string got;
    while (got.size() < answer.size()) {
      const std::string part = line.until(last);
      if (part.empty()) break;
      got += part;
    }
    EXPECT_EQ(got, answer) << "after sending " << send;
  }
  EXPECT_EQ(line.drain(100ms), "") << "nothing more than the answers";
  EXPECT_EQ(modem.stop().status, 0);
}

struct RateCase {
  speed_t speed;
  std::string connect;
  friend void PrintTo(const RateCase& c, std::ostream* os) {
    *os << c.connect.substr(2, c.connect.size() - 4);
  }
};

class LineRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(LineRate, ConnectCarriesTheRate) {
  Modem modem;
  ASSERT_TRUE(modem.start({}));
  Line line(modem.path(), GetParam().speed);
  line.send("ATD5550100\r");
  EXPECT_EQ(line.until("\r\n\x1b"), "ATD5550100\r" + GetParam().connect + "\x1b");
}

INSTANTIATE_TEST_SUITE_P(Modem, LineRate,
                         ::testing::Values(RateCase{B0, "\r\nCONNECT\r\n"},
                                           RateCase{B1200, "\r\nCONNECT 1200\r\n"},
                                           RateCase{B115200, "\r\nCONNECT 115200\r\n"}));

// ---- The demo board ----

class DemoCall : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = tempPath("log-" +
                    std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove(log_);
    ASSERT_TRUE(modem_.start({"--dial", "555-0100=demo", "--log", log_, "--verbose"}));
    line_ = std::make_unique<Line>(modem_.path(), B9600);
    ASSERT_TRUE(line_->isOpen());
    send("ATS12=5\r");  // a guard time of 0.1 s keeps the escape quick
    ASSERT_EQ(line_->until(kOk), "ATS12=5\r" + kOk);
    // The terminal sends the prefix and the number with CR LF as two writes.
    send("ATDT");
    send("555-0100\r\n");
    const std::string greeting = line_->until("Enter: ");
    ASSERT_EQ(greeting.rfind("ATDT555-0100\r\r\nCONNECT 9600\r\n\x1b[2J", 0), 0u) << greeting;
    ASSERT_NE(greeting.find("~{"), std::string::npos);
  }
  void send(std::string_view bytes) {
    sent_ += bytes;
    line_->send(bytes);
  }
  std::string logged() {
    std::ifstream in(log_, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  Modem modem_;
  std::unique_ptr<Line> line_;
  std::string log_;
  std::string sent_;
};

TEST_F(DemoCall, EchoRoomEscapeAndHangUp) {
  send("2\r");
  ASSERT_NE(line_->until("\x1b[8;1H").find("Echo room"), std::string::npos);
  // Typing in Off HZ, HZ on and Auto HZ, and 8-bit bytes: all must come back unchanged.
  const std::vector<std::string> typed = {"Off HZ 123", "#H#Z!!#o#n", "~{#A#u#t#o",
                                          "\x80\xa1\xa1\xd6\xd0\xfe\xff", "~{VPND~}\x7f"};
  for (const auto& t : typed) {
    send(t);
    EXPECT_EQ(line_->until(t.substr(t.size() - 1)), t);
  }
  send("\r");
  EXPECT_EQ(line_->until("\n"), "\r\n");

  std::this_thread::sleep_for(200ms);  // silence before the escape
  send("+++");
  EXPECT_EQ(line_->until(kOk), kOk);
  send("ATH\r");
  EXPECT_EQ(line_->until(kOk), "ATH\r" + kOk);
  send("ATO\r");
  EXPECT_EQ(line_->until("NO CARRIER\r\n"), "ATO\r\r\nNO CARRIER\r\n");
  modem_.waitForMessage("command mode\n");
  // The log holds every byte the terminal sent, command and data mode alike.
  EXPECT_EQ(logged(), sent_);
}

TEST_F(DemoCall, EscapeThenBackOnline) {
  std::this_thread::sleep_for(200ms);
  send("+++");
  EXPECT_EQ(line_->until(kOk), kOk);
  send("ATO\r");
  EXPECT_EQ(line_->until("CONNECT 9600\r\n"), "ATO\r\r\nCONNECT 9600\r\n");
  send("1\r");
  EXPECT_NE(line_->until("menu. ").find("Quiet Night Thought"), std::string::npos);
}

TEST_F(DemoCall, GoodbyeHangsUp) {
  send("4\r");
  const std::string out = line_->until("NO CARRIER\r\n");
  EXPECT_NE(out.find("Goodbye"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - 20), "\x1b[5;1H\r\nNO CARRIER\r\n");
  send("AT\r");
  EXPECT_EQ(line_->until(kOk), "AT\r" + kOk);
}

TEST_F(DemoCall, ClosingThePortEndsTheCall) {
  send("1\r");
  std::this_thread::sleep_for(100ms);  // the poems are on their way, unread
  line_->close();
  EXPECT_NE(modem_.waitForMessage("call ended\n").find("closed the port"), std::string::npos);
  Line again(modem_.path());
  ASSERT_TRUE(again.isOpen());
  again.send("ATO\r");
  // Exactly the answer: nothing left over from the call.
  EXPECT_EQ(again.until("NO CARRIER\r\n"), "ATO\r\r\nNO CARRIER\r\n");
}

// What the terminal read, byte for byte, is what --log-sent holds: echo, results, the board.
TEST(ModemProgram, SentLogHoldsWhatTheTerminalRead) {
  const std::string sentLog = tempPath("sent-log");
  std::filesystem::remove(sentLog);
  Modem modem;
  ASSERT_TRUE(modem.start({"--log-sent", sentLog}));
  Line line(modem.path(), B9600);
  ASSERT_TRUE(line.isOpen());
  std::string read;
  line.send("AT\r");
  read += line.until(kOk);
  line.send("ATDT555-0100\r\n");
  read += line.until("Enter: ");
  line.send("1\r");
  read += line.until("menu. ");
  read += line.drain(200ms);
  ASSERT_NE(read.find("CONNECT 9600\r\n\x1b[2J"), std::string::npos) << read;
  ASSERT_NE(read.find("Quiet Night Thought"), std::string::npos) << read;
  EXPECT_EQ(modem.stop().status, 0);
  std::ifstream in(sentLog, std::ios::binary);
  const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(logged, read);
}

// ---- TCP calls ----

class TcpServer {
 public:
  explicit TcpServer(bool listening = true) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t size = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
    port_ = ntohs(a.sin_port);
    if (listening) listen(fd_, 1);
  }
  ~TcpServer() {
    if (peer_ >= 0) close(peer_);
    close(fd_);
  }
  int port() const { return port_; }
  bool accept() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(kPatience.count())) <= 0) return false;
    peer_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    return peer_ >= 0;
  }
  void send(std::string_view bytes) { writeAll(peer_, bytes); }
  std::string receive(size_t n) {
    std::string got;
    while (got.size() < n) {
      pollfd p{peer_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(kPatience.count())) <= 0) break;
      char chunk[256];
      const ssize_t r = read(peer_, chunk, std::min(sizeof chunk, n - got.size()));
      if (r <= 0) break;
      got.append(chunk, static_cast<size_t>(r));
    }
    return got;
  }
  void hangUp() {
    close(peer_);
    peer_ = -1;
  }

 private:
  int fd_ = -1;
  int peer_ = -1;
  int port_ = 0;
};

TEST(ModemProgram, TcpCallWithTelnetRefused) {
  TcpServer server;
  Modem modem;
  ASSERT_TRUE(modem.start({"--dial", "555-0199=127.0.0.1:" + std::to_string(server.port())}));
  Line line(modem.path(), B2400);
  line.send("ATDT555-0199\r\n");
  EXPECT_EQ(line.until("CONNECT 2400\r\n"), "ATDT555-0199\r\r\nCONNECT 2400\r\n");
  ASSERT_TRUE(server.accept());
  const std::string IAC = "\xff";
  server.send(IAC + "\xfd\x01" + IAC +
              "\xfb\x03"
              "hello" +
              IAC + IAC + IAC + "\xfa\x18\x01" + IAC +
              "\xf0"
              "world");
  EXPECT_EQ(line.until("world"), "hello\xffworld");
  EXPECT_EQ(server.receive(6), IAC + "\xfc\x01" + IAC + "\xfe\x03");
  line.send(
      "ab\xff"
      "c\r");
  EXPECT_EQ(server.receive(6),
            "ab\xff\xff"
            "c\r");
  server.hangUp();
  EXPECT_EQ(line.until("NO CARRIER\r\n"), "\r\nNO CARRIER\r\n");
  EXPECT_EQ(line.command("AT\r", kOk), "AT\r" + kOk);
}

TEST(ModemProgram, TcpEscapeAndHangUp) {
  TcpServer server;
  Modem modem;
  ASSERT_TRUE(modem.start({"--dial", "1=127.0.0.1:" + std::to_string(server.port())}));
  Line line(modem.path());
  line.send("ATS12=5DT1\r");
  line.until("CONNECT 2400\r\n");
  ASSERT_TRUE(server.accept());
  std::this_thread::sleep_for(200ms);
  line.send("+++");
  EXPECT_EQ(line.until(kOk), kOk);
  line.send("ATH\r");
  EXPECT_EQ(line.until(kOk), "ATH\r" + kOk);
  EXPECT_EQ(server.receive(1), "") << "the modem closed the connection; no '+' was passed on";
}

TEST(ModemProgram, RefusedConnectionIsBusy) {
  TcpServer closed(false);  // bound, never listening: connections are refused
  Modem modem;
  ASSERT_TRUE(modem.start({"--dial", "555-0199=127.0.0.1:" + std::to_string(closed.port())}));
  Line line(modem.path());
  line.send("ATDT555-0199\r\n");
  EXPECT_EQ(line.until("BUSY\r\n"), "ATDT555-0199\r\r\nBUSY\r\n");
}

// ---- Process life ----

class Signals : public ::testing::TestWithParam<int> {};

TEST_P(Signals, LinkMadeAndRemoved) {
  const std::string link = tempPath("link-" + std::to_string(GetParam()));
  std::filesystem::remove(link);
  Modem modem;
  ASSERT_TRUE(modem.start({"--link", link}));
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), modem.path());
  {
    Line line(link);
    EXPECT_EQ(line.command("AT\r", kOk), "AT\r" + kOk);
  }
  EXPECT_EQ(modem.stop(GetParam()).status, 0);
  EXPECT_FALSE(std::filesystem::is_symlink(link));
}

INSTANTIATE_TEST_SUITE_P(Modem, Signals, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST(ModemProgram, StaleLinkReplaced) {
  const std::string link = tempPath("stale-link");
  std::filesystem::remove(link);
  std::filesystem::create_symlink("/dev/pts/nonexistent", link);
  Modem modem;
  ASSERT_TRUE(modem.start({"--link", link}));
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), modem.path());
  EXPECT_EQ(modem.stop().status, 0);
}

TEST(ModemProgram, PathOnly) {
  Modem modem;
  modem.start({"--print-path-only"});
  const std::string line = modem.firstLine();
  ASSERT_FALSE(line.empty());
  const std::string path = line.substr(0, line.size() - 1);
  EXPECT_EQ(path.rfind("/dev/pts/", 0), 0u) << line;
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(ModemProgram, IdleUsesNoCpu) {
  Modem modem;
  ASSERT_TRUE(modem.start({}));
  const auto idle = [&](const char* when) {
    const Millis before = modem.cpuTime();
    std::this_thread::sleep_for(500ms);
    EXPECT_LT((modem.cpuTime() - before).count(), 100) << when;
  };
  idle("before the port was ever opened");
  {
    Line line(modem.path());
    EXPECT_EQ(line.command("AT\r", kOk), "AT\r" + kOk);
    idle("with the port open");
    line.send("ATD5550100\r");
    line.until("Enter: ");
    idle("with a call up");
  }
  idle("after the port was closed");
  Line line(modem.path());
  EXPECT_EQ(line.command("AT\r", kOk), "AT\r" + kOk) << "the port can be opened again";
}

struct Refusal {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* says;  // on standard error
  // Keeps the test names short.
  friend void PrintTo(const Refusal& c, std::ostream* os) { *os << '"' << c.name << '"'; }
};

class BadStart : public ::testing::TestWithParam<Refusal> {};

TEST_P(BadStart, ExitsWithMessage) {
  std::vector<std::string> args = GetParam().args;
  for (auto& a : args) {
    if (a == "FILE") {
      a = tempPath("regular-file");
      std::ofstream(a) << "keep";
    }
  }
  const Finished f = runToEnd(args);
  EXPECT_EQ(f.status, GetParam().status);
  EXPECT_NE(f.err.find(GetParam().says), std::string::npos) << f.err;
  EXPECT_EQ(f.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Modem, BadStart,
    ::testing::Values(Refusal{"UnknownOption", {"--bogus"}, 2, "unknown option --bogus"},
                      Refusal{"MissingValue", {"--dial"}, 2, "needs a value"},
                      Refusal{"BadDial", {"--dial", "555-0100"}, 2, "NUMBER=TARGET"},
                      Refusal{"BadTarget", {"--dial=1=nowhere"}, 2, "unknown target"},
                      Refusal{"LinkOverFile", {"--link", "FILE"}, 1, "not a symbolic link"},
                      Refusal{"LogNowhere", {"--log", "/nonexistent/dir/log"}, 1, "--log"},
                      Refusal{"SentLogNowhere",
                              {"--log-sent", "/nonexistent/dir/log"},
                              1,
                              "--log-sent /nonexistent/dir/log"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModemProgram, LinkOverFileLeavesFile) {
  const std::string file = tempPath("kept-file");
  std::ofstream(file) << "keep";
  runToEnd({"--link", file});
  std::ifstream in(file);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");
}

TEST(ModemProgram, NoPseudoTerminal) {
  // Five descriptors: the standard three and the signal pipe leave none for the pty.
  const Finished f = runToEnd({}, 5);
  EXPECT_EQ(f.status, 1);
  EXPECT_NE(f.err.find("cannot create a pseudo-terminal"), std::string::npos) << f.err;
}

TEST(ModemProgram, Help) {
  const Finished f = runToEnd({"--help"});
  EXPECT_EQ(f.status, 0);
  for (const char* text : {"qilfen-modem: /dev/pts/N", "--dial NUMBER=TARGET", "--link PATH",
                           "--log FILE", "--log-sent FILE", "--print-path-only", "DTR"}) {
    EXPECT_NE(f.out.find(text), std::string::npos) << text;
  }
}

}  // namespace
