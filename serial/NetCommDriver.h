// Network lines: "telnet://", "rfc2217://" and "tcp://" addresses on non-blocking sockets.
// A name is looked up, each of its addresses tried in turn; the whole open is bounded by the
// connect timeout (10 s unless set) and reported as timed out after it. Telnet lines speak
// through TelnetLink, rfc2217 lines add ComPortControl: SetCommState sends the line settings,
// EscapeCommFunction DTR, a close asks the server to purge what it holds from the port.
// Raw tcp lines pass bytes untouched. The socket's own errno gives the reason of a failure,
// so a reset is told apart from the peer's orderly close.
#pragma once

#include <chrono>

#include "serial/LineDriver.h"

namespace qilfen {

class NetCommDriver : public LineDriver {
  Q_OBJECT
 public:
  static constexpr int kConnectTimeoutMs = 10000;

  explicit NetCommDriver(QObject* parent = nullptr);
  ~NetCommDriver() override;

  bool Serves(LineAddress::Kind kind) const override { return IsNetworkLine(kind); }
  void SetWindowSize(int id, uint16_t columns, uint16_t rows) override;
  // Bounds for lines opened from now on.
  void SetConnectTimeout(int ms) { m_connectTimeoutMs = ms; }
  void SetAnswerTime(std::chrono::milliseconds time) { m_answerTime = time; }
  // Forgets what the server left unconfirmed so far (once the user has been told).
  void ClearUnconfirmed(int id);

 protected:
  std::unique_ptr<Line> Open(const LineAddress& address, std::string& why) override;
  void Begin(Line& line) override;
  void AfterRead(Line& line) override;
  void ReadEnded(Line& line, int error) override;
  int ApplySettings(Line& line, const Dcb& dcb) override;
  int SetDtr(Line& line, bool on) override;
  void Closing(Line& line) override;
  void Release(Line& line) override;

 private:
  struct NetLine;
  void Resolved(int id, const std::vector<std::string>& addresses, const std::string& error);
  void TryNext(NetLine& line);
  void Connected(NetLine& line);
  void ConnectFailed(NetLine& line, int error);
  void Settle(NetLine& line);
  NetLine* FindNet(int id) const;

  int m_connectTimeoutMs = kConnectTimeoutMs;
  std::chrono::milliseconds m_answerTime = std::chrono::seconds(3);
};

}  // namespace qilfen
