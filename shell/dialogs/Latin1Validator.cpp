/*
 * Works on the text in place and answers Acceptable even after it had to drop something, so an
 * edit is trimmed and not refused.
 */
#include "shell/dialogs/Latin1Validator.h"

namespace qilfen {

namespace {
bool FitsOneByte(QChar c) { return c.unicode() != 0 && c.unicode() <= 0xFF; }
}  // namespace

QValidator::State Latin1Validator::validate(QString& input, int& pos) const {
  QString kept;
  kept.reserve(input.size());
  int newPos = pos;
  for (qsizetype i = 0; i < input.size(); ++i) {
    if (FitsOneByte(input[i])) {
      kept.append(input[i]);
    } else if (i < pos) {
      // With pos 3 and one character dropped before it, the cursor ends at 2, still behind the
      // same kept character.
      --newPos;
    }
  }
  input = kept;
  pos = newPos;
  return Acceptable;
}

}  // namespace qilfen
