#include "shell/ConfigureFlow.h"

#include <array>
#include <string>

#include "serial/LineSession.h"
#include "serial/ModemCommands.h"
#include "shell/Dialogs.h"
#include "shell/StoredSettings.h"
#include "shell/Transfers.h"

namespace qilfen {

ConfigureOutcome RunConfigure(QWidget* parent, TerminalSettings& settings, Options& options,
                              LineSession& line, StoredSettings& stored) {
  ConfigureTransfer transfer = FillConfigureTransfer(settings);
  std::array<std::string, 4> devices;
  for (int i = 0; i < 4; ++i) devices[i] = line.Driver().DevicePath("Com" + std::to_string(i + 1));
  ConfigureExtras extras = FillConfigureExtras(settings, options.Flow, devices);
  extras.Profile = options.Profile;
  extras.TextEncoding = options.TextEncoding;
  if (!RunConfigureDialog(parent, transfer, extras)) return {};
  line.StopWaiting();  // the port as now configured is the one to wait for, if any
  const char portBefore = settings.CommPort;
  const uint16_t baudBefore = settings.BaudCode;
  struct Closer : PortCloser {
    explicit Closer(LineSession& l) : Line(l) {}
    void ClosePort() override { Line.Close(); }
    LineSession& Line;
  } closer(line);
  ApplyConfigureTransfer(transfer, settings, line.Id(), closer);
  options.Profile = extras.Profile;
  options.TextEncoding = extras.TextEncoding;
  bool deviceChanged = false;
  for (const DeviceChange& change : ApplyConfigureExtras(extras, devices, settings, options.Flow)) {
    const std::string name = "Com" + std::string(1, change.Port);
    line.Driver().SetDevicePath(name, change.Path);
    stored.SavePort(name, change.Path);
    deviceChanged = deviceChanged || change.Port == settings.CommPort;
  }
  const ConfigureOutcome outcome{.Accepted = true,
                                 .PortChanged = settings.CommPort != portBefore,
                                 .RateChanged = settings.BaudCode != baudBefore};
  // The open port now names another device: it goes, and the new one opens below.
  if (deviceChanged && line.IsOpen() && !outcome.PortChanged) closer.ClosePort();
  // The same port, still open: the new line settings go to it at once instead of a
  // second open of a port that is open already.
  if (line.IsOpen() && !outcome.PortChanged) {
    line.ApplySettings();
  } else {
    line.Open();
  }
  return outcome;
}

void RunDial(QWidget* parent, TerminalSettings& settings, LineSession& line) {
  DialTransfer transfer = FillDialTransfer(settings);
  if (!RunDialDialog(parent, transfer)) return;
  line.NoticeWithoutPort();
  SendDial(line.Driver(), line.Id(), settings, DialTransferPrefix(transfer),
           DialTransferNumber(transfer));
}

}  // namespace qilfen
