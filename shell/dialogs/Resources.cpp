#include "shell/dialogs/Resources.h"

#include <QtGlobal>

// Resource registration has to be named outside any namespace.
static void RegisterQilfenResources() { Q_INIT_RESOURCE(qilfen); }

namespace qilfen {

void InitQilfenResources() { RegisterQilfenResources(); }

}  // namespace qilfen
