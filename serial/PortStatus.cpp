/*
 * Builds the status texts from plain values and keeps no state of its own. LineStateText puts the
 * state's word in front of the cause it gets from ReasonText. For a denied device ReasonText goes
 * on to DeviceHint, which stats the path and hands mode, group name and membership to
 * PermissionHint. Only that path asks the system, so its text follows the device as it is at the
 * call, not as it was when the error arose.
 */
#include "serial/PortStatus.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <vector>

namespace qilfen {

namespace {

// getgroups need not list the effective group, so that one is compared first. A failed call counts
// as not being a member.
bool InGroup(gid_t group) {
  if (::getegid() == group) return true;
  // A size of 0 asks for the count alone; the second call fills the list.
  const int n = ::getgroups(0, nullptr);
  std::vector<gid_t> groups(static_cast<size_t>(n > 0 ? n : 0));
  if (n > 0 && ::getgroups(n, groups.data()) == n)
    for (gid_t g : groups)
      if (g == group) return true;
  return false;
}

std::string DeviceHint(const std::string& device) {
  struct stat st {};
  if (device.empty() || ::stat(device.c_str(), &st) != 0)
    return "add your user to the dialout group";
  // A group without an entry is shown by its number. The name is copied because getgrgid may reuse
  // its storage.
  const struct group* entry = ::getgrgid(st.st_gid);
  const std::string name = entry ? entry->gr_name : std::to_string(st.st_gid);
  return PermissionHint(st.st_mode, name, InGroup(st.st_gid));
}

}  // namespace

std::string PermissionHint(unsigned mode, const std::string& groupName, bool inGroup) {
  // Both group bits must be set: 0660 leaves 060, so joining helps, while 0640 leaves 040 and
  // joining would not give write access.
  if ((mode & 060) == 060 && !inGroup) return "add your user to the " + groupName + " group";
  return "your user lacks read/write permission";
}

std::string PortStatusText(const std::string& deviceName, const std::string& devicePath) {
  return devicePath.empty() ? deviceName : deviceName + " " + devicePath;
}

std::string FrameStatusText(const TerminalSettings& settings, FlowControl flow) {
  // A NUL would sit unseen inside the text, so it shows as "?".
  auto shown = [](char c) {
    return c ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : '?';
  };
  // BaudCode 1152 with '8', 'n' and '1' gives "115200 8N1".
  std::string text = std::to_string(static_cast<unsigned long>(settings.BaudCode) * 100u) + " ";
  text += shown(settings.DataBits);
  text += shown(settings.Parity);
  text += shown(settings.StopBits);
  if (flow == FlowControl::RtsCts) text += " RTS/CTS";
  if (flow == FlowControl::XonXoff) text += " XON/XOFF";
  return text;
}

std::string ReasonText(const CommError& e) {
  using Kind = CommError::Kind;
  const std::string system = e.System.empty() ? std::string() : e.System + ": ";
  switch (e.Reason) {
    case Kind::None:
      return {};
    case Kind::NoDevice:
      return system + "no such device";
    case Kind::Permission:
      return system + DeviceHint(e.Path);
    case Kind::InUse:
      // rfind from position 0 tests only the start of the text.
      if (e.System.rfind("in use", 0) == 0) {  // "in use by 4242 (minicom)" says it all
        return e.Path.find("LCK..") != std::string::npos ? e.System + " (" + e.Path + ")"
                                                         : e.System;
      }
      return e.Path.find("LCK..") != std::string::npos ? system + "in use (" + e.Path + ")"
                                                       : system + "in use";
    case Kind::NotATty:
      return system + "not a serial port";
    case Kind::LockName:
      return "no lock file can be named for " + e.Path +
             (e.System.empty() ? "" : " (" + e.System + ")");
    case Kind::StaleLock:
      return "stale lock file " + e.Path + " cannot be removed";
    case Kind::RateRefused:
      return "the device refuses this rate" + (e.System.empty() ? "" : " (" + e.System + ")");
    case Kind::Refused:
      // System names the refused setting here, so it closes the sentence.
      return "the device keeps its own " + e.System;
    case Kind::Gone:
    case Kind::Other:
      return e.System.empty() ? "failed" : e.System;
  }
  return e.System;
}

std::string LineStateText(LineState state, const CommError& error, const std::string& devicePath) {
  const std::string reason = ReasonText(error);
  switch (state) {
    case LineState::Open:
    case LineState::Reopened: {
      std::string text = state == LineState::Open ? "open" : "reopened";
      return reason.empty() ? text : text + "; " + reason;
    }
    case LineState::NotOpen:
      return reason.empty() ? "not open" : "not open: " + reason;
    case LineState::Gone:
      return reason.empty() ? "gone" : "gone: " + reason;
    case LineState::Waiting: {
      // While the device is missing that is the whole story; anything else is told beside.
      std::string text =
          "waiting for " + (devicePath.empty() ? std::string("the device") : devicePath);
      // With None the reason is empty and would leave bare brackets.
      const bool plain = error.Reason == CommError::Kind::None ||
                         error.Reason == CommError::Kind::NoDevice ||
                         error.Reason == CommError::Kind::Gone;
      return plain ? text : text + " (" + reason + ")";
    }
  }
  return {};
}

std::string ModeStatusText(const InputMode& mode) {
  // HzInputOff wins, whatever AutoHzAfterReturn says.
  if (mode.HzInputOff) return "Off HZ";
  return mode.AutoHzAfterReturn ? "Auto HZ" : "HZ on";
}

}  // namespace qilfen
