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

#include <cerrno>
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

// Upper limit for one wait, not a delay: a wait ends as soon as its text arrives, so a large value
// costs time only in a test that is failing.
constexpr Millis kPatience = 5000ms;

// Reads from fd into `buffer` until it holds `needle` or the time is up; gives the text
// up to and including the needle (or all of it on time-out) and keeps the rest.
std::string ReadUntil(int fd, std::string& buffer, std::string_view needle, Millis limit) {
  // The deadline is fixed once, so a slow trickle of small chunks cannot stretch the wait beyond
  // the limit.
  const auto end = SteadyClock::now() + limit;
  for (;;) {
    // The buffer is searched before the first poll because an earlier read may have taken in more
    // than one answer. Text already held is returned without touching the descriptor.
    const auto at = buffer.find(needle);
    if (at != std::string::npos) {
      std::string head = buffer.substr(0, at + needle.size());
      buffer.erase(0, at + needle.size());
      return head;
    }
    const auto left = std::chrono::duration_cast<Millis>(end - SteadyClock::now()).count();
    pollfd p{fd, POLLIN, 0};
    // A negative timeout would make poll wait for ever, so it is clamped to 0, which still picks
    // up bytes that are already there.
    if (poll(&p, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0) break;
    char chunk[4096];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    buffer.append(chunk, static_cast<size_t>(n));
  }
  // On time-out, end of file or error the buffer is handed over and left empty: the failed
  // comparison shows everything that came, and the next read starts fresh.
  std::string all;
  all.swap(buffer);
  return all;
}

// Adds to `buffer` everything that arrives within `limit` (until end of file).
void ReadFor(int fd, std::string& buffer, Millis limit) {
  // With a limit of 0 the loop still goes on as long as poll finds data ready, so it empties a
  // pipe rather than reading one chunk. Stop relies on this.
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

// Loops because write may take just part of the bytes. A failed assertion leaves this function but
// not the test that called it; the failure is recorded and the test runs on.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    ASSERT_GT(n, 0) << std::strerror(errno);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// The terminal's end of the line.
class Line {
 public:
  // A failed open leaves m_fd at -1 for IsOpen to report. O_NOCTTY keeps the pseudo-terminal from
  // becoming the test's controlling terminal. The default speed is why tests that pass none expect
  // "CONNECT 2400".
  explicit Line(const std::string& path, speed_t speed = B2400) {
    m_fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0) return;
    termios t{};
    tcgetattr(m_fd, &t);
    // Without raw mode the terminal driver would itself echo what the modem sends, turn CR into LF
    // and hold input back until a line is complete, so byte-exact comparisons would fail.
    cfmakeraw(&t);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    tcsetattr(m_fd, TCSANOW, &t);
  }
  ~Line() { Close(); }
  bool IsOpen() const { return m_fd >= 0; }
  // Setting m_fd to -1 lets a test close the port early without the destructor closing the same
  // number again.
  void Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }
  void Send(std::string_view bytes) { WriteAll(m_fd, bytes); }
  std::string Until(std::string_view needle, Millis limit = kPatience) {
    return ReadUntil(m_fd, m_buffer, needle, limit);
  }
  // Sends a command and gives the answer up to its result line.
  std::string Command(std::string_view bytes, std::string_view resultEnd = "\r\n") {
    Send(bytes);
    // Waits for the echo first, so echo must be on. The result is then sought behind it. Callers
    // that want the whole "\r\nOK\r\n" pass kOk, since a plain "\r\n" already matches the line end
    // in front of OK.
    std::string out = Until(std::string(bytes));
    return out + Until(resultEnd);
  }
  // What arrives within `limit` (after anything already read).
  std::string Drain(Millis limit) {
    // Waits out the full limit even when bytes arrive early, which is what makes an empty result
    // evidence of silence.
    ReadFor(m_fd, m_buffer, limit);
    std::string out;
    out.swap(m_buffer);
    return out;
  }

 private:
  int m_fd = -1;
  std::string m_buffer;
};

struct Finished {
  // It also stays -1 when Stop finds no child to wait for. A program that could not be executed
  // shows up as 127.
  int Status = -1;  // exit status, or 128 + signal, or -1 when it had to be killed
  std::string Out;
  std::string Err;
};

// Owns the child process and the read ends of its two output pipes. A positive m_pid means there
// is a child still to be reaped. The destructor kills it, so a test that leaves early on a failed
// assertion does not leave a modem running.
class Modem {
 public:
  ~Modem() { Stop(SIGKILL); }

  // Starts qilfen-modem and waits for its first line. maxFiles > 0 limits its descriptors.
  bool Start(std::vector<std::string> args, int maxFiles = 0) {
    int out[2], err[2];
    // The copies that dup2 makes on 1 and 2 do not inherit the close-on-exec flag, so they survive
    // execv while the originals do not.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return false;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      // Closing everything above standard error before the limit is set gives the program a known
      // starting point: exactly 0, 1 and 2 are open, whatever the test runner had open.
      closefrom(3);
      if (maxFiles > 0) {
        rlimit r{static_cast<rlim_t>(maxFiles), static_cast<rlim_t>(maxFiles)};
        setrlimit(RLIMIT_NOFILE, &r);
      }
      // The pointers refer to the strings in args, which is this function's own copy and lives
      // until execv replaces the process. execv needs the null pointer at the end.
      std::vector<char*> argv{const_cast<char*>(QILFEN_MODEM_BINARY)};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // _exit skips the exit handlers and stdio buffers copied from the test process, which would
      // otherwise run or be written a second time.
      _exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent has closed its write ends by now, so the child's exit brings end of file here and
    // a program that stops at once does not cost the full wait.
    m_out = out[0];
    m_err = err[0];
    m_firstLine = ReadUntil(m_out, m_outBuffer, "\n", kPatience);
    const std::string prefix = "qilfen-modem: ";
    if (m_firstLine.rfind(prefix, 0) == 0 && m_firstLine.back() == '\n') {
      // Cuts the prefix and the line end: "qilfen-modem: /dev/pts/7\n" has 25 characters, the
      // prefix 14, so 25 - 14 - 1 = 10 remain, "/dev/pts/7". Any other first line leaves m_path
      // empty and Start returns false, though the process may still be running.
      m_path = m_firstLine.substr(prefix.size(), m_firstLine.size() - prefix.size() - 1);
    }
    return !m_path.empty();
  }

  // Sends the signal and waits (bounded) for the process to end.
  Finished Stop(int signo = SIGTERM) {
    Finished f;
    // After a first Stop m_pid is -1, so a second one, such as the destructor's, neither signals
    // nor closes anything again.
    if (m_pid <= 0) return f;
    kill(m_pid, signo);
    f.Status = Reap();
    // The child has ended, so what is in the pipes is all there will be and no waiting is needed.
    ReadFor(m_out, m_outBuffer, 0ms);
    ReadFor(m_err, m_errBuffer, 0ms);
    f.Out = m_firstLine + m_outBuffer;
    // Holds just what WaitForMessage has not already handed out; m_firstLine, by contrast, is put
    // back in front of Out.
    f.Err = m_errBuffer;
    ::close(m_out);
    ::close(m_err);
    return f;
  }

  std::string WaitForMessage(std::string_view text) {
    // On time-out this returns whatever came instead, so a caller that depends on the message has
    // to check the text.
    return ReadUntil(m_err, m_errBuffer, text, kPatience);
  }

  // CPU time the process has used, from /proc.
  Millis CpuTime() const {
    std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program name in parentheses may itself contain spaces or brackets, so counting starts
    // behind the last ')'. Two characters further on is field 3, hence i begins at 3 and reaches
    // utime at 14 and stime at 15.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14 || i == 15) ticks += std::stol(field);  // utime, stime
    }
    // Ticks become milliseconds: 12 ticks at 100 per second give 12 * 1000 / 100 = 120 ms.
    return Millis(ticks * 1000 / sysconf(_SC_CLK_TCK));
  }

  const std::string& Path() const { return m_path; }
  const std::string& FirstLine() const { return m_firstLine; }
  pid_t Pid() const { return m_pid; }

 private:
  // Asks every 5 ms without blocking, so a program that ignores its signal cannot hang the test.
  // Death by signal is reported as the shell does it: SIGKILL, number 9, gives 137.
  int Reap() {
    int status = 0;
    const auto end = SteadyClock::now() + kPatience;
    while (SteadyClock::now() < end) {
      const pid_t r = waitpid(m_pid, &status, WNOHANG);
      if (r == m_pid) {
        // Once reaped, the process number may be given to another process, so it must not be kept
        // for a later kill.
        m_pid = -1;
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        return 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(5ms);
    }
    kill(m_pid, SIGKILL);
    // This wait may block, because SIGKILL can be neither caught nor ignored.
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    return -1;
  }

  pid_t m_pid = -1;
  int m_out = -1;
  int m_err = -1;
  std::string m_outBuffer;
  std::string m_errBuffer;
  std::string m_firstLine;
  std::string m_path;
};

// Runs qilfen-modem to its end (for options that make it stop at once).
Finished RunToEnd(std::vector<std::string> args, int maxFiles = 0) {
  Modem m;
  // The result of Start is ignored: a program that refuses its options prints no path, and that is
  // the expected case here. One that keeps running is killed when the patience runs out and gives
  // Status -1.
  m.Start(std::move(args), maxFiles);
  Finished f = m.Stop(0);  // signal 0: only wait
  return f;
}

// The process number in the directory name keeps test runs going on at the same time apart. Within
// one run callers must choose different names. The file itself is not created.
std::string TempPath(const std::string& name) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("qilfen-modem-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

const std::string kOk = "\r\nOK\r\n";

// ---- Commands ----

struct Exchange {
  std::string Send;
  std::string Answer;  // exactly, up to and including its last line end
};

TEST(ModemProgram, CommandsOverThePty) {
  Modem modem;
  ASSERT_TRUE(modem.Start({})) << modem.FirstLine();
  Line line(modem.Path());
  ASSERT_TRUE(line.IsOpen());
  // The order matters, since the exchanges share one modem. ATE0 is still echoed but the AT after
  // it is not; ATE1V0 goes out with echo off and is answered in digits at once. S12 goes from 050
  // to 025 to 030, and A/ repeats the last query without a CR. ATZ brings word results back after
  // V0.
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
    line.Send(send);
    // The needle may occur more than once in an answer, so pieces are joined until the length is
    // reached. For "AT\r\r\nOK\r\n" the first piece is "AT\r\r\n" with 5 bytes, the second
    // "OK\r\n" with 4, together the 9 expected.
    const std::string last = answer.substr(answer.size() - 2);
    std::string got;
    while (got.size() < answer.size()) {
      const std::string part = line.Until(last);
      // An empty piece means that nothing came in the whole wait; without this exit a missing
      // answer would loop for ever.
      if (part.empty()) break;
      got += part;
    }
    EXPECT_EQ(got, answer) << "after sending " << send;
  }
  EXPECT_EQ(line.Drain(100ms), "") << "nothing more than the answers";
  EXPECT_EQ(modem.Stop().Status, 0);
}

struct RateCase {
  speed_t Speed;
  std::string Connect;
  // Drops the CR LF at both ends for the test report: "\r\nCONNECT 1200\r\n" has 16 characters and
  // prints as the 12 in the middle.
  friend void PrintTo(const RateCase& c, std::ostream* os) {
    *os << c.Connect.substr(2, c.Connect.size() - 4);
  }
};

class LineRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(LineRate, ConnectCarriesTheRate) {
  Modem modem;
  ASSERT_TRUE(modem.Start({}));
  Line line(modem.Path(), GetParam().Speed);
  line.Send("ATD5550100\r");
  // Waiting for the escape byte as well shows that the board's first output follows the result
  // line directly. B0 stands for no rate and expects a bare CONNECT.
  EXPECT_EQ(line.Until("\r\n\x1b"), "ATD5550100\r" + GetParam().Connect + "\x1b");
}

INSTANTIATE_TEST_SUITE_P(Modem, LineRate,
                         ::testing::Values(RateCase{B0, "\r\nCONNECT\r\n"},
                                           RateCase{B1200, "\r\nCONNECT 1200\r\n"},
                                           RateCase{B115200, "\r\nCONNECT 115200\r\n"}));

// ---- The demo board ----

class DemoCall : public ::testing::Test {
 protected:
  // Leaves every test of this fixture in a running call, at the board's prompt, with the short
  // guard time set. A fatal failure here makes GoogleTest skip the test body.
  void SetUp() override {
    m_log = TempPath("log-" +
                     std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // The log has to begin with this call, because it is later compared with m_sent from the first
    // byte.
    std::filesystem::remove(m_log);
    ASSERT_TRUE(m_modem.Start({"--dial", "555-0100=demo", "--log", m_log, "--verbose"}));
    m_line = std::make_unique<Line>(m_modem.Path(), B9600);
    ASSERT_TRUE(m_line->IsOpen());
    Send("ATS12=5\r");  // a guard time of 0.1 s keeps the escape quick
    ASSERT_EQ(m_line->Until(kOk), "ATS12=5\r" + kOk);
    // The terminal sends the prefix and the number with CR LF as two writes.
    Send("ATDT");
    Send("555-0100\r\n");
    const std::string greeting = m_line->Until("Enter: ");
    // rfind with position 0 tests for a prefix. One unbroken echo of the number shows that the two
    // writes were taken as a single command.
    ASSERT_EQ(greeting.rfind("ATDT555-0100\r\r\nCONNECT 9600\r\n\x1b[2J", 0), 0u) << greeting;
    ASSERT_NE(greeting.find("~{"), std::string::npos);
  }
  // Tests that compare the log must send through here; bytes sent directly on m_line would be
  // missing from m_sent.
  void Send(std::string_view bytes) {
    m_sent += bytes;
    m_line->Send(bytes);
  }
  std::string Logged() {
    std::ifstream in(m_log, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // Declared before m_line and so destroyed after it: the terminal closes its end while the modem
  // is still running.
  Modem m_modem;
  std::unique_ptr<Line> m_line;
  std::string m_log;
  std::string m_sent;
};

TEST_F(DemoCall, EchoRoomEscapeAndHangUp) {
  Send("2\r");
  ASSERT_NE(m_line->Until("\x1b[8;1H").find("Echo room"), std::string::npos);
  // Typing in Off HZ, HZ on and Auto HZ, and 8-bit bytes: all must come back unchanged.
  const std::vector<std::string> typed = {"Off HZ 123", "#H#Z!!#o#n", "~{#A#u#t#o",
                                          "\x80\xa1\xa1\xd6\xd0\xfe\xff", "~{VPND~}\x7f"};
  for (const auto& t : typed) {
    Send(t);
    // Each typed string ends in a byte that occurs nowhere earlier in it, so waiting for that byte
    // collects the whole echo. Anything dropped, changed or inserted on the way breaks the
    // comparison.
    EXPECT_EQ(m_line->Until(t.substr(t.size() - 1)), t);
  }
  Send("\r");
  EXPECT_EQ(m_line->Until("\n"), "\r\n");

  // 200 ms is twice the guard time set in SetUp. With less silence before them the plus signs
  // would count as ordinary data.
  std::this_thread::sleep_for(200ms);  // silence before the escape
  Send("+++");
  EXPECT_EQ(m_line->Until(kOk), kOk);
  Send("ATH\r");
  EXPECT_EQ(m_line->Until(kOk), "ATH\r" + kOk);
  Send("ATO\r");
  // After ATH there is no call to return to, so ATO must fail; in EscapeThenBackOnline, where the
  // call is still up, the same command gives CONNECT.
  EXPECT_EQ(m_line->Until("NO CARRIER\r\n"), "ATO\r\r\nNO CARRIER\r\n");
  m_modem.WaitForMessage("command mode\n");
  // The log holds every byte the terminal sent, command and data mode alike.
  EXPECT_EQ(Logged(), m_sent);
}

TEST_F(DemoCall, EscapeThenBackOnline) {
  std::this_thread::sleep_for(200ms);
  Send("+++");
  EXPECT_EQ(m_line->Until(kOk), kOk);
  Send("ATO\r");
  EXPECT_EQ(m_line->Until("CONNECT 9600\r\n"), "ATO\r\r\nCONNECT 9600\r\n");
  // Choosing a menu item shows that typed bytes reach the board again and are no longer read as
  // commands.
  Send("1\r");
  EXPECT_NE(m_line->Until("menu. ").find("Quiet Night Thought"), std::string::npos);
}

TEST_F(DemoCall, GoodbyeHangsUp) {
  Send("4\r");
  const std::string out = m_line->Until("NO CARRIER\r\n");
  EXPECT_NE(out.find("Goodbye"), std::string::npos) << out;
  // The last 20 characters are the cursor move with 6, CR LF with 2, NO CARRIER with 10 and CR LF
  // with 2, so the result comes straight after the board's final output.
  EXPECT_EQ(out.substr(out.size() - 20), "\x1b[5;1H\r\nNO CARRIER\r\n");
  Send("AT\r");
  EXPECT_EQ(m_line->Until(kOk), "AT\r" + kOk);
}

TEST_F(DemoCall, ClosingThePortEndsTheCall) {
  Send("1\r");
  std::this_thread::sleep_for(100ms);  // the poems are on their way, unread
  m_line->Close();
  // Waiting for the message settles the order: the modem has noticed the closing before the port
  // is opened again.
  EXPECT_NE(m_modem.WaitForMessage("call ended\n").find("closed the port"), std::string::npos);
  Line again(m_modem.Path());
  ASSERT_TRUE(again.IsOpen());
  again.Send("ATO\r");
  // Exactly the answer: nothing left over from the call.
  EXPECT_EQ(again.Until("NO CARRIER\r\n"), "ATO\r\r\nNO CARRIER\r\n");
}

// What the terminal read, byte for byte, is what --log-sent holds: echo, results, the board.
TEST(ModemProgram, SentLogHoldsWhatTheTerminalRead) {
  const std::string sentLog = TempPath("sent-log");
  std::filesystem::remove(sentLog);
  Modem modem;
  ASSERT_TRUE(modem.Start({"--log-sent", sentLog}));
  Line line(modem.Path(), B9600);
  ASSERT_TRUE(line.IsOpen());
  // Every read has to be added here, in order, since the sum is compared with the log byte for
  // byte.
  std::string read;
  line.Send("AT\r");
  read += line.Until(kOk);
  line.Send("ATDT555-0100\r\n");
  read += line.Until("Enter: ");
  line.Send("1\r");
  read += line.Until("menu. ");
  // Collects what may still follow the prompt; bytes left unread would be in the log but not here.
  read += line.Drain(200ms);
  ASSERT_NE(read.find("CONNECT 9600\r\n\x1b[2J"), std::string::npos) << read;
  ASSERT_NE(read.find("Quiet Night Thought"), std::string::npos) << read;
  // The process is stopped before its log is read, so nothing can be added during the comparison.
  EXPECT_EQ(modem.Stop().Status, 0);
  std::ifstream in(sentLog, std::ios::binary);
  const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(logged, read);
}

// ---- TCP calls ----

class TcpServer {
 public:
  // Binds to the loopback address with port 0, which lets the kernel choose a free port;
  // getsockname then tells which. Without listening the port stays taken by this socket, so no
  // other program can answer on it.
  explicit TcpServer(bool listening = true) {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ADD_FAILURE() << "bind: " << std::strerror(errno);
    }
    socklen_t size = sizeof a;
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &size);
    m_port = ntohs(a.sin_port);
    // The kernel completes a connection waiting in the queue by itself, so the modem can report
    // CONNECT before the test calls Accept.
    if (listening) listen(m_fd, 1);
  }
  ~TcpServer() {
    if (m_peer >= 0) close(m_peer);
    close(m_fd);
  }
  int Port() const { return m_port; }
  bool Accept() {
    pollfd p{m_fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(kPatience.count())) <= 0) return false;
    m_peer = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    return m_peer >= 0;
  }
  void Send(std::string_view bytes) { WriteAll(m_peer, bytes); }
  // Never reads past n bytes, so later ones stay for the next call. A shorter result means that
  // the peer closed, failed or fell silent.
  std::string Receive(size_t n) {
    std::string got;
    while (got.size() < n) {
      pollfd p{m_peer, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(kPatience.count())) <= 0) break;
      char chunk[256];
      const ssize_t r = read(m_peer, chunk, std::min(sizeof chunk, n - got.size()));
      if (r <= 0) break;
      got.append(chunk, static_cast<size_t>(r));
    }
    return got;
  }
  void HangUp() {
    close(m_peer);
    m_peer = -1;
  }

 private:
  int m_fd = -1;
  int m_peer = -1;
  int m_port = 0;
};

TEST(ModemProgram, TcpCallWithTelnetRefused) {
  TcpServer server;
  Modem modem;
  ASSERT_TRUE(modem.Start({"--dial", "555-0199=127.0.0.1:" + std::to_string(server.Port())}));
  Line line(modem.Path(), B2400);
  line.Send("ATDT555-0199\r\n");
  EXPECT_EQ(line.Until("CONNECT 2400\r\n"), "ATDT555-0199\r\r\nCONNECT 2400\r\n");
  ASSERT_TRUE(server.Accept());
  const std::string iac = "\xff";
  // In Telnet terms: DO 1, WILL 3, "hello", a doubled 0xff that stands for one data byte, a
  // subnegotiation for option 24, then "world". The terminal must see just the text and the single
  // 0xff.
  server.Send(iac + "\xfd\x01" + iac +
              "\xfb\x03"
              "hello" +
              iac + iac + iac + "\xfa\x18\x01" + iac +
              "\xf0"
              "world");
  EXPECT_EQ(line.Until("world"), "hello\xffworld");
  // The refusals are WONT 1 and DONT 3, three bytes each, in the order of the requests.
  EXPECT_EQ(server.Receive(6), iac + "\xfc\x01" + iac + "\xfe\x03");
  // The literal is split because a hex escape takes in all hex digits that follow, and 'c' is one.
  // Going out, the single 0xff has to be doubled, which makes 6 bytes of the 5 sent.
  line.Send(
      "ab\xff"
      "c\r");
  EXPECT_EQ(server.Receive(6),
            "ab\xff\xff"
            "c\r");
  server.HangUp();
  EXPECT_EQ(line.Until("NO CARRIER\r\n"), "\r\nNO CARRIER\r\n");
  EXPECT_EQ(line.Command("AT\r", kOk), "AT\r" + kOk);
}

TEST(ModemProgram, TcpEscapeAndHangUp) {
  TcpServer server;
  Modem modem;
  ASSERT_TRUE(modem.Start({"--dial", "1=127.0.0.1:" + std::to_string(server.Port())}));
  Line line(modem.Path());
  line.Send("ATS12=5DT1\r");
  line.Until("CONNECT 2400\r\n");
  ASSERT_TRUE(server.Accept());
  std::this_thread::sleep_for(200ms);
  line.Send("+++");
  EXPECT_EQ(line.Until(kOk), kOk);
  line.Send("ATH\r");
  EXPECT_EQ(line.Until(kOk), "ATH\r" + kOk);
  // A forwarded '+' would be delivered ahead of the end of file, so asking for one byte is enough
  // to reveal it.
  EXPECT_EQ(server.Receive(1), "") << "the modem closed the connection; no '+' was passed on";
}

TEST(ModemProgram, RefusedConnectionIsBusy) {
  TcpServer closed(false);  // bound, never listening: connections are refused
  Modem modem;
  ASSERT_TRUE(modem.Start({"--dial", "555-0199=127.0.0.1:" + std::to_string(closed.Port())}));
  Line line(modem.Path());
  line.Send("ATDT555-0199\r\n");
  EXPECT_EQ(line.Until("BUSY\r\n"), "ATDT555-0199\r\r\nBUSY\r\n");
}

// ---- Process life ----

class Signals : public ::testing::TestWithParam<int> {};

TEST_P(Signals, LinkMadeAndRemoved) {
  // The signal number in the name gives each case a link of its own.
  const std::string link = TempPath("link-" + std::to_string(GetParam()));
  std::filesystem::remove(link);
  Modem modem;
  ASSERT_TRUE(modem.Start({"--link", link}));
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), modem.Path());
  {
    // Opens the port through the link, to show that it works as a device path, and closes it again
    // before the signal is sent.
    Line line(link);
    EXPECT_EQ(line.Command("AT\r", kOk), "AT\r" + kOk);
  }
  EXPECT_EQ(modem.Stop(GetParam()).Status, 0);
  EXPECT_FALSE(std::filesystem::is_symlink(link));
}

INSTANTIATE_TEST_SUITE_P(Modem, Signals, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST(ModemProgram, StaleLinkReplaced) {
  const std::string link = TempPath("stale-link");
  std::filesystem::remove(link);
  // The target does not exist, so a check that follows the link would find nothing there although
  // the name is taken.
  std::filesystem::create_symlink("/dev/pts/nonexistent", link);
  Modem modem;
  ASSERT_TRUE(modem.Start({"--link", link}));
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), modem.Path());
  EXPECT_EQ(modem.Stop().Status, 0);
}

TEST(ModemProgram, PathOnly) {
  Modem modem;
  // Start returns false here, because the line has no prefix and m_path stays empty; the path is
  // therefore taken from FirstLine.
  modem.Start({"--print-path-only"});
  const std::string line = modem.FirstLine();
  ASSERT_FALSE(line.empty());
  const std::string path = line.substr(0, line.size() - 1);
  EXPECT_EQ(path.rfind("/dev/pts/", 0), 0u) << line;
  struct stat st {};
  // Must run while the modem is alive, since the device disappears with it.
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(ModemProgram, IdleUsesNoCpu) {
  Modem modem;
  ASSERT_TRUE(modem.Start({}));
  // A loop that never sleeps would use nearly all of the 500 ms. The bound of 100 ms leaves room
  // for the coarse clock ticks and for a few wake-ups.
  const auto idle = [&](const char* when) {
    const Millis before = modem.CpuTime();
    std::this_thread::sleep_for(500ms);
    EXPECT_LT((modem.CpuTime() - before).count(), 100) << when;
  };
  idle("before the port was ever opened");
  {
    Line line(modem.Path());
    EXPECT_EQ(line.Command("AT\r", kOk), "AT\r" + kOk);
    idle("with the port open");
    line.Send("ATD5550100\r");
    // Waits for the prompt so that sending the greeting is not counted as idle time.
    line.Until("Enter: ");
    idle("with a call up");
  }
  // On Linux a pty master whose other end is closed reports hang-up at every poll, so simply
  // polling on would spin in this state.
  idle("after the port was closed");
  Line line(modem.Path());
  EXPECT_EQ(line.Command("AT\r", kOk), "AT\r" + kOk) << "the port can be opened again";
}

struct Refusal {
  const char* Name;
  std::vector<std::string> Args;
  int Status;
  const char* Says;  // on standard error
  // Keeps the test names short.
  friend void PrintTo(const Refusal& c, std::ostream* os) { *os << '"' << c.Name << '"'; }
};

class BadStart : public ::testing::TestWithParam<Refusal> {};

TEST_P(BadStart, ExitsWithMessage) {
  std::vector<std::string> args = GetParam().Args;
  for (auto& a : args) {
    // FILE in the table is a placeholder, replaced here because the path depends on the process
    // number. The temporary stream closes at the end of its statement, so the file is complete
    // before the program starts.
    if (a == "FILE") {
      a = TempPath("regular-file");
      std::ofstream(a) << "keep";
    }
  }
  const Finished f = RunToEnd(args);
  EXPECT_EQ(f.Status, GetParam().Status);
  EXPECT_NE(f.Err.find(GetParam().Says), std::string::npos) << f.Err;
  EXPECT_EQ(f.Out, "");
}

// Status 2 goes with arguments that cannot be understood, 1 with well-formed ones whose file
// cannot be used. In --dial=1=nowhere the first '=' ends the option name and the second parts
// number 1 from target nowhere.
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
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ModemProgram, LinkOverFileLeavesFile) {
  const std::string file = TempPath("kept-file");
  std::ofstream(file) << "keep";
  // Returns after the program has ended, so the file is checked in its final state, which the
  // message test for the same refusal does not do.
  RunToEnd({"--link", file});
  std::ifstream in(file);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");
}

TEST(ModemProgram, NoPseudoTerminal) {
  // Five descriptors: the standard three and the signal pipe leave none for the pty.
  const Finished f = RunToEnd({}, 5);
  EXPECT_EQ(f.Status, 1);
  EXPECT_NE(f.Err.find("cannot create a pseudo-terminal"), std::string::npos) << f.Err;
}

TEST(ModemProgram, Help) {
  // Out is the first line joined with the rest, so the search covers the whole help text.
  const Finished f = RunToEnd({"--help"});
  EXPECT_EQ(f.Status, 0);
  for (const char* text : {"qilfen-modem: /dev/pts/N", "--dial NUMBER=TARGET", "--link PATH",
                           "--log FILE", "--log-sent FILE", "--print-path-only", "DTR"}) {
    EXPECT_NE(f.Out.find(text), std::string::npos) << text;
  }
}

}  // namespace
