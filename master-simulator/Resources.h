// The program's pictures and texts are compiled into a static library, whose
// resources must be registered before first use.
#pragma once

#include <QtGlobal>

inline void InitBrenkoResources() {
    Q_INIT_RESOURCE(Brenko);
}
