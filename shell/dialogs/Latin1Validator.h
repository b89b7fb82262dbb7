// Edit fields hold bytes shown one to one as Latin-1 characters. This validator keeps a
// field to what such a byte can be: a typed or pasted character outside Latin-1, or a
// NUL (which would end the text early), is dropped and the rest of the edit stays.
#pragma once

#include <QValidator>

namespace qilfen {

class Latin1Validator : public QValidator {
  Q_OBJECT
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override;
};

}  // namespace qilfen
