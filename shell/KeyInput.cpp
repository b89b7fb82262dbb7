#include "shell/KeyInput.h"

#include <QKeyEvent>
#include <QString>

#include "core/TypedCodes.h"

namespace qilfen {

namespace {

EditingKey EditingKeyOf(int key) {
  switch (key) {
    case Qt::Key_Left:
      return EditingKey::Left;
    case Qt::Key_Right:
      return EditingKey::Right;
    case Qt::Key_Up:
      return EditingKey::Up;
    case Qt::Key_Down:
      return EditingKey::Down;
    case Qt::Key_Home:
      return EditingKey::Home;
    case Qt::Key_End:
      return EditingKey::End;
    case Qt::Key_Delete:
      return EditingKey::Delete;
    default:
      return EditingKey::Other;
  }
}

// The control code Ctrl gives a key, as the PC keyboard translation does; -1 for none.
int ControlCodeOf(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return key - Qt::Key_A + 1;
  switch (key) {
    case Qt::Key_BracketLeft:
      return 0x1B;
    case Qt::Key_Backslash:
      return 0x1C;
    case Qt::Key_BracketRight:
      return 0x1D;
    case Qt::Key_AsciiCircum:
    case Qt::Key_6:
      return 0x1E;
    case Qt::Key_Underscore:  // Ctrl+Shift+_ (Ctrl+- is the zoom's)
      return 0x1F;
    case Qt::Key_At:
    case Qt::Key_2:
      return 0x00;
    case Qt::Key_Backspace:
      return 0x7F;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return 0x0A;
    case Qt::Key_Space:
      return 0x20;
    default:
      return -1;
  }
}

// Keys whose code does not depend on the text the platform attaches to them.
int PlainCodeOf(int key) {
  switch (key) {
    case Qt::Key_Backspace:
      return 0x08;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return 0x0D;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return 0x09;
    case Qt::Key_Escape:
      return 0x1B;
    default:
      return -1;
  }
}

}  // namespace

std::vector<unsigned char> TextToCodes(const QString& text, int* skipped) {
  std::vector<unsigned char> codes;
  for (char32_t ch : text.toUcs4()) {
    const TypedCodes typed = CodesOfChar(ch);
    if (typed.Count == 0 && skipped != nullptr) ++*skipped;
    codes.insert(codes.end(), typed.Codes, typed.Codes + typed.Count);
  }
  return codes;
}

KeyCodes TranslateKeyEvent(const QKeyEvent& event) {
  KeyCodes out;
  const Qt::KeyboardModifiers mods = event.modifiers();
  // Alt and Meta combinations are the menu's (mnemonics) and the desktop's.
  if (mods.testFlag(Qt::AltModifier) || mods.testFlag(Qt::MetaModifier)) return out;
  out.CtrlHeld = mods.testFlag(Qt::ControlModifier);
  const int key = event.key();
  out.Key = EditingKeyOf(key);
  // The editing keys send their sequences only; whatever text they carry is not typed.
  if (out.Key != EditingKey::Other) return out;
  if (out.CtrlHeld) {
    const int code = ControlCodeOf(key);
    if (code >= 0) out.Chars.push_back(static_cast<unsigned char>(code));
    return out;
  }
  const int plain = PlainCodeOf(key);
  if (plain >= 0) {
    out.Chars.push_back(static_cast<unsigned char>(plain));
    return out;
  }
  out.Chars = TextToCodes(event.text(), &out.Skipped);
  return out;
}

}  // namespace qilfen
