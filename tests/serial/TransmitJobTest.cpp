// Long transmissions in pieces between turns of the event loop: the queue gates the
// writes, Stop ends after a line, a file is sent as it was when the dump began, a port
// that goes away ends it; on a pty, a 200 MB file to a slow reader in bounded memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "serial/QtCommDriver.h"
#include "serial/TextTransfer.h"
#include "serial/TransmitJob.h"
#include "tests/support/FakeCommDriver.h"
#include "tests/support/PtyFixture.h"
#include "tests/support/Sanitized.h"
#include "tests/support/TempDir.h"

namespace qilfen {
namespace {

using test::Pty;
using test::TempDir;
using Outcome = Transmitter::Outcome;
using Writes = std::vector<std::string>;

// Turns the event loop until the job has finished (bounded); its outcome.
std::optional<Outcome> RunUntilFinished(Transmitter& job, int timeoutMs = 30000) {
  // Stays empty when the time runs out, and also when the job finished before this call, since the
  // signal is then missed. Comparing the result with an Outcome fails in both cases.
  std::optional<Outcome> outcome;
  QObject scope;  // the connection ends with this call
  QObject::connect(&job, &Transmitter::Finished, &scope, [&](Outcome o) { outcome = o; });
  QElapsedTimer clock;
  clock.start();
  while (job.Running() && clock.elapsed() < timeoutMs)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  return outcome;
}

// One turn of the job (it schedules itself on a zero timer).
void OneTurn() { QCoreApplication::processEvents(QEventLoop::AllEvents, 0); }

long RssKiB() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word)
    if (word == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
  return -1;
}

class FakeLine : public ::testing::Test {
 protected:
  FakeLine() { m_id = static_cast<int16_t>(m_driver.OpenComm("Com1", 1024, 4096)); }
  std::unique_ptr<Transmitter> Job(std::unique_ptr<TransmitSource> source) {
    return std::make_unique<Transmitter>(m_driver, m_id, std::move(source));
  }
  std::unique_ptr<Transmitter> DumpOf(const std::string& path) {
    std::unique_ptr<DumpFileSource> source = DumpFileSource::Open(path, nullptr);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns one. The source is opened here, before Start, which is
    // what fixes the size that gets sent.
    EXPECT_NE(source, nullptr);
    return Job(std::move(source));
  }
  FakeCommDriver m_driver;
  int16_t m_id;
  TempDir m_dir;
};

TEST_F(FakeLine, WritesWaitWhileTheQueueIsFullAndGoOutInOrder) {
  Writes writes;
  // Lengths run from 1 to 7 and letters from a to z: "a", "bb", up to "ggggggg", then "h".
  // Neighbours differ in both, so a write swapped, joined or split shows in the comparison.
  // Together they make 11994 bytes, too many for one turn.
  for (int i = 0; i < 3000; ++i)
    writes.push_back(std::string(1 + i % 7, static_cast<char>('a' + i % 26)));
  writes.push_back(std::string(Transmitter::kPiece + 10, 'L'));  // one write too long for a piece
  auto job = Job(std::make_unique<WriteListSource>(writes));
  // The gate is strict: with exactly kLowMark bytes queued nothing may be written, and one byte
  // fewer, set further down, opens it. The job must wait through the 20 turns without ending.
  m_driver.SetTransmitQueued(m_id, Transmitter::kLowMark);
  job->Start();
  for (int i = 0; i < 20; ++i) OneTurn();
  EXPECT_TRUE(m_driver.Writes(m_id).empty());
  EXPECT_TRUE(job->Running());

  m_driver.SetTransmitQueued(m_id, Transmitter::kLowMark - 1);
  job->Poke();  // as when the driver says the line drained
  OneTurn();
  const size_t firstTurn = m_driver.Writes(m_id).size();
  EXPECT_GT(firstTurn, 0u);
  EXPECT_LT(firstTurn, writes.size());  // a turn fills the queue, not more

  m_driver.SetTransmitQueued(m_id, 0);
  ASSERT_EQ(RunUntilFinished(*job), Outcome::Finished);
  Writes expected(writes.begin(), writes.end() - 1);
  expected.push_back(std::string(Transmitter::kPiece, 'L'));
  expected.push_back(std::string(10, 'L'));
  EXPECT_EQ(m_driver.Writes(m_id), expected);
  // Units count the writes of the source, not those of the driver: the long last one went out in
  // two parts, so 3001 units stand against 3002 driver writes.
  EXPECT_EQ(job->Count().Units, static_cast<long long>(writes.size()));
  EXPECT_EQ(job->Count().Bytes, job->Count().TotalBytes);
}

TEST_F(FakeLine, ASlowLineGetsLessQueuedAndSmallerWrites) {
  const std::pair<uint32_t, int> rates[] = {{0, kTransmitQueue},
                                            {300, Transmitter::kLeastQueue},
                                            {2400, Transmitter::kLeastQueue},
                                            {9600, 960},
                                            {38400, 3840},
                                            {115200, kTransmitQueue},
                                            {4000000, kTransmitQueue}};
  // Between the bounds the target is a tenth of the rate: 9600 gives 960 and 38400 gives 3840. 300
  // and 2400 would give 30 and 240 and are raised to kLeastQueue, 115200 would give 11520 and is
  // held at kTransmitQueue, and a rate of 0 gets the full queue.
  for (const auto& [rate, target] : rates)
    EXPECT_EQ(Transmitter::QueueTargetFor(rate), target) << rate;

  auto job = Job(std::make_unique<WriteListSource>(Writes(40, std::string(100, 'w'))));
  job->SetQueueTarget(960);
  job->Start();
  OneTurn();
  // After nine writes of 100 the 900 bytes are still under 960, so a tenth goes out and the 1000
  // bytes end the turn. The target is a mark to reach, not a ceiling.
  EXPECT_EQ(m_driver.Writes(m_id).size(), 10u);  // filled to the target, not to 4096
  ASSERT_EQ(RunUntilFinished(*job), Outcome::Finished);

  m_driver.ClearCalls();
  job = Job(std::make_unique<WriteListSource>(Writes{std::string(1000, 'x')}));
  // The target also caps the size of a single write, and 1 is raised to the least allowed: 1000
  // bytes leave as three writes of 256 and one of 232.
  job->SetQueueTarget(1);  // the least there is
  job->Start();
  ASSERT_EQ(RunUntilFinished(*job), Outcome::Finished);
  EXPECT_EQ(m_driver.Writes(m_id), (Writes{std::string(256, 'x'), std::string(256, 'x'),
                                           std::string(256, 'x'), std::string(232, 'x')}));
}

TEST_F(FakeLine, StopEndsAfterTheCurrentLine) {
  // Lines longer than a turn's fill: the first turn stops inside the first line.
  const size_t lineLength = 10000;
  std::string file;
  for (int i = 0; i < 20; ++i) file += std::string(lineLength, static_cast<char>('a' + i)) + "\r\n";
  struct Case {
    const char* Name;
    bool Now;
  } cases[] = {{"Stop", false}, {"StopNow", true}};
  for (const Case& c : cases) {
    m_driver.ClearCalls();
    auto job = DumpOf(m_dir.Write("lines.txt", file));
    job->Start();
    OneTurn();
    ASSERT_FALSE(m_driver.Writes(m_id).empty()) << c.Name;
    ASSERT_EQ(m_driver.Written(m_id).find('\r'), std::string::npos) << c.Name;
    std::optional<Outcome> outcome;
    QObject scope;
    QObject::connect(job.get(), &Transmitter::Finished, &scope, [&](Outcome o) { outcome = o; });
    // StopNow ends the job inside the call, so Finished has to be connected before it and no loop
    // turn is needed. Stop lets the job go on until its line is done, which takes turns of the
    // loop. Both must end alike: one whole line with its CR, counted as one unit.
    if (c.Now) {
      job->StopNow();
      EXPECT_FALSE(job->Running()) << c.Name;
    } else {
      job->Stop();
      RunUntilFinished(*job);
    }
    EXPECT_EQ(outcome, Outcome::Stopped) << c.Name;
    EXPECT_EQ(m_driver.Written(m_id), std::string(lineLength, 'a') + "\r") << c.Name;
    EXPECT_EQ(job->Count().Units, 1) << c.Name;
  }
}

TEST_F(FakeLine, StopNowCutsALineTooLongToFinish) {
  // Three times kFinishLimit, so the rest of the line is too long for StopNow to complete. It
  // still sends a good part of it and closes with a single CR, so the far end is not left in the
  // middle of a line.
  const long long length = 3 * Transmitter::kFinishLimit;
  auto job = DumpOf(m_dir.Write("one.txt", std::string(static_cast<size_t>(length), 'z') + "\n"));
  job->Start();
  OneTurn();
  job->StopNow();
  const std::string sent = m_driver.Written(m_id);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), '\r');
  EXPECT_EQ(sent.find('\r'), sent.size() - 1);
  EXPECT_LT(static_cast<long long>(sent.size()), length);
  EXPECT_GE(static_cast<long long>(sent.size()), Transmitter::kFinishLimit);
}

TEST_F(FakeLine, AGrowingFileEndsAtItsStartingSize) {
  std::string original;
  for (int i = 0; i < 2000; ++i) original += "line " + std::to_string(i) + "\n";
  const std::string path = m_dir.Write("growing.txt", original);
  auto job = DumpOf(path);
  std::ofstream grow(path, std::ios::binary | std::ios::app);
  // Written after the source was opened but before Start: the size is taken at opening, so even
  // this line must not be sent. The flush makes sure it is really in the file by then.
  grow << "grown before the start\n" << std::flush;
  job->Start();
  // Keeps growing while the dump runs, as `yes > file` would.
  QTimer more;
  QObject::connect(&more, &QTimer::timeout, [&] {
    grow << std::string(4000, 'y') << "\n" << std::flush;
  });
  more.start(0);
  ASSERT_EQ(RunUntilFinished(*job), Outcome::Finished);
  std::string expected;
  for (int i = 0; i < 2000; ++i) expected += "line " + std::to_string(i) + "\r";
  EXPECT_EQ(m_driver.Written(m_id), expected);
  EXPECT_EQ(job->Count().TotalBytes, static_cast<long long>(original.size()));
}

TEST_F(FakeLine, APortThatGoesAwayEndsIt) {
  std::string file;
  for (int i = 0; i < 5000; ++i) file += std::string(100, 'q') + "\n";
  auto job = DumpOf(m_dir.Write("many.txt", file));
  job->Start();
  OneTurn();
  // The port is lost after one turn, with most of the 505000 bytes unsent, and the outcome is
  // PortGone. A port already closed before Start is another matter: the next test expects the file
  // to be read through and Finished.
  m_driver.Vanish(m_id);
  EXPECT_EQ(RunUntilFinished(*job), Outcome::PortGone);
  EXPECT_LT(job->Count().Bytes, job->Count().TotalBytes);
  EXPECT_GT(job->Count().Units, 0);
}

TEST_F(FakeLine, WithoutAPortTheFileIsReadThrough) {
  m_driver.CloseComm(m_id);
  auto job = DumpOf(m_dir.Write("t.txt", "ab\r\ncd\r\n"));
  job->Start();
  EXPECT_EQ(RunUntilFinished(*job), Outcome::Finished);
  EXPECT_TRUE(m_driver.Writes(m_id).empty());
  EXPECT_EQ(m_driver.CallsOf(FakeCommDriver::Op::Write).size(), 4u);
}

// ---------------------------------------------------------------- a real line

// The far end of the pty, reading a little at a time on a thread of its own.
class SlowReader {
 public:
  SlowReader(Pty& pty, size_t chunk, int pauseUs) : m_pty(pty) {
    // The thread starts in the constructor's body, not in the initializer list: m_stop, m_mutex
    // and m_bytes are declared after m_thread and would not exist yet. For the same reason the
    // destructor joins first, since those members are destroyed before m_thread.
    m_thread = std::thread([this, chunk, pauseUs] {
      while (!m_stop) {
        // Read without the lock, so Size and Bytes do not wait for the line. An empty result after
        // the wait lets the loop look at m_stop again.
        std::string got = m_pty.Read(chunk, 20);
        if (!got.empty()) {
          std::lock_guard<std::mutex> lock(m_mutex);
          m_bytes += got;
        }
        if (pauseUs > 0) std::this_thread::sleep_for(std::chrono::microseconds(pauseUs));
      }
    });
  }
  ~SlowReader() { Join(); }
  void Join() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  size_t Size() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes.size();
  }
  std::string Bytes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes;
  }

 private:
  Pty& m_pty;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::string m_bytes;
};

// Waits, turning the loop, until the far end holds count bytes (bounded).
void WaitForBytes(SlowReader& reader, size_t count, int timeoutMs = 30000) {
  // A timeout is not reported here; the caller's own check has to notice that bytes are missing.
  QElapsedTimer clock;
  clock.start();
  while (reader.Size() < count && clock.elapsed() < timeoutMs)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(PtyLine, TwoHundredMegabytesToASlowReaderInBoundedMemory) {
  TempDir dir;
  // Mostly holes (NULs, which end what is sent of a line), with islands of text lines.
  const long long size = 200LL << 20;
  const long long every = 4LL << 20;
  const std::string path = dir.File("sparse.txt");
  std::string expected;
  {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    // Islands start at 4 MB and follow every 4 MB up to 196 MB, 49 in all. The LF at the head of
    // each ends the hole before it, a line that starts with NUL and so sends only a CR. About half
    // a megabyte of the 200 MB is thus expected at the far end, with LF and CR LF ends in turn.
    for (long long at = every; at < size; at += every) {
      std::string island = "\n";
      expected += "\r";  // the hole before the island is one line that starts with NUL
      for (int line = 0; line < 100; ++line) {
        std::string text = std::to_string(at) + ":" + std::to_string(line) + " " +
                           std::string(static_cast<size_t>(line % 3 == 0 ? 200 : 40), 'h');
        island += text + (line % 2 ? "\r\n" : "\n");
        expected += text + "\r";
      }
      ASSERT_EQ(::pwrite(fd, island.data(), island.size(), at),
                static_cast<ssize_t>(island.size()));
    }
    expected += "\r";  // the hole at the end: a last line without an end
    ::close(fd);
  }
  Pty pty;
  QtCommDriver driver({{"Com1", pty.SlavePath()}});
  const int id = driver.OpenComm("Com1", 1024, 4096);
  ASSERT_GE(id, 0);
  SlowReader reader(pty, 512, 500);

  const long rssBefore = RssKiB();
  long rssMax = rssBefore;
  int ticks = 0;
  qint64 longestGapMs = 0;
  QElapsedTimer sinceTick;
  sinceTick.start();
  QTimer sampler;
  // The sampler runs on the same event loop as the job, so it ticks only when the job gives the
  // loop back. The longest gap between ticks is therefore the longest the loop was held up, and
  // memory is sampled while the dump is under way.
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    ++ticks;
    longestGapMs = std::max(longestGapMs, sinceTick.restart());
    rssMax = std::max(rssMax, RssKiB());
  });
  sampler.start(10);

  auto source = DumpFileSource::Open(path, nullptr);
  ASSERT_NE(source, nullptr);
  Transmitter job(driver, static_cast<int16_t>(id), std::move(source));
  job.Start();
  ASSERT_EQ(RunUntilFinished(job, 120000), Outcome::Finished);
  sampler.stop();
  WaitForBytes(reader, expected.size());
  reader.Join();

  // Bytes counts what was read from the file, holes included, so it equals the full size although
  // far less was sent.
  EXPECT_EQ(job.Count().Bytes, size);
  EXPECT_TRUE(reader.Bytes() == expected)
      << reader.Size() << " of " << expected.size() << " bytes arrived";
  // Sanitizers keep memory of their own, which would blur the figure. In a plain build the growth
  // must stay under 4 MB for a file of 200 MB, so the file cannot have been held whole.
  if (!test::kSanitized) {
    EXPECT_LT(rssMax - rssBefore, 4096) << "RSS grew by " << (rssMax - rssBefore) << " KiB";
  }
  EXPECT_GT(ticks, 10);           // the loop turned throughout
  EXPECT_LT(longestGapMs, 1000);  // generous: the loop never stalled
  RecordProperty("rss_growth_kib", static_cast<int>(rssMax - rssBefore));
  RecordProperty("longest_gap_ms", static_cast<int>(longestGapMs));
  std::printf("RSS growth %ld KiB, longest gap between ticks %lld ms, %d ticks\n",
              rssMax - rssBefore, static_cast<long long>(longestGapMs), ticks);
}

TEST(PtyLine, TheFarEndClosingEndsTheDump) {
  TempDir dir;
  std::string file;
  for (int i = 0; i < 20000; ++i) file += std::string(100, 'c') + "\n";
  const std::string path = dir.Write("lines.txt", file);
  Pty pty;
  QtCommDriver driver({{"Com1", pty.SlavePath()}});
  const int id = driver.OpenComm("Com1", 1024, 4096);
  ASSERT_GE(id, 0);
  auto source = DumpFileSource::Open(path, nullptr);
  ASSERT_NE(source, nullptr);
  Transmitter job(driver, static_cast<int16_t>(id), std::move(source));
  job.Start();
  {
    // The block joins the reading thread before CloseMaster, so nothing reads from the master
    // while it is closed. Waiting for 20000 of the 2020000 bytes makes sure the dump is under way
    // and far from its end.
    SlowReader reader(pty, 512, 1000);
    WaitForBytes(reader, 20000);
  }
  pty.CloseMaster();
  EXPECT_EQ(RunUntilFinished(job), Outcome::PortGone);
  EXPECT_LT(job.Count().Bytes, static_cast<long long>(file.size()));
}

}  // namespace
}  // namespace qilfen
