#pragma once

// The monitor's C++ models as the monitor's QML module names them. The
// models live in their own library, which knows nothing of Qt Quick, so the
// module declares them here.

#include <QtQml/qqml.h>

#include "app/monitor/monitor_list_model.hpp"
#include "app/monitor/monitor_view_model.hpp"

namespace brackenfold::app {

struct MonitorViewModelForeign {
    Q_GADGET
    QML_FOREIGN(brackenfold::app::MonitorViewModel)
    QML_NAMED_ELEMENT(MonitorViewModel)
    QML_UNCREATABLE("The main window provides the monitor's view model")
};

struct MonitorListModelForeign {
    Q_GADGET
    QML_FOREIGN(brackenfold::app::MonitorListModel)
    QML_NAMED_ELEMENT(MonitorListModel)
};

}  // namespace brackenfold::app
