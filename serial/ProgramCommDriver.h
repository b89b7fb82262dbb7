// Program lines: "exec:COMMAND" runs /bin/sh -c COMMAND, "ssh://[USER@]HOST[:PORT]" the
// system's ssh (the host after "--"), on a pseudo-terminal this driver holds, with TERM the
// terminal type given and the window size set and kept. ssh asks for any password in the
// terminal itself; nothing here sees one. The program's end ends the line like a hang-up
// (its last output stays readable); closing the line hangs up the program, killing it if it
// has not gone within a second. Every child is reaped.
#pragma once

#include <string>
#include <vector>

#include "serial/LineDriver.h"

namespace qilfen {

// The program and its arguments for an ssh or exec address.
std::vector<std::string> ProgramArguments(const LineAddress& address);

class ProgramCommDriver : public LineDriver {
  Q_OBJECT
 public:
  explicit ProgramCommDriver(QObject* parent = nullptr);
  ~ProgramCommDriver() override;

  bool Serves(LineAddress::Kind kind) const override { return IsProgramLine(kind); }
  void SetWindowSize(int id, uint16_t columns, uint16_t rows) override;

 protected:
  std::unique_ptr<Line> Open(const LineAddress& address, std::string& why) override;
  void Begin(Line& line) override;
  void ReadEnded(Line& line, int error) override;
  void Release(Line& line) override;

 private:
  struct ProgramLine;
  void Exited(ProgramLine& line);
};

}  // namespace qilfen
