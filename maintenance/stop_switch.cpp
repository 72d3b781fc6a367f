#include "maintenance/stop_switch.h"

#include <algorithm>

namespace zrk {

void StopSwitch::request() {
    requested_.store(true, std::memory_order_release);
    std::lock_guard lock(mutex_);
    for (Connection* connection : cuttable_) connection->cancelStatement();
}

StopSwitch::CuttableStatement::CuttableStatement(StopSwitch* stop, Connection& connection)
    : stop_(stop), connection_(connection) {
    if (stop_ == nullptr) return;
    std::lock_guard lock(stop_->mutex_);
    stop_->cuttable_.push_back(&connection_);
}

StopSwitch::CuttableStatement::~CuttableStatement() {
    if (stop_ == nullptr) return;
    // Holding the lock, no cancel can be on its way to this connection once we return.
    std::lock_guard lock(stop_->mutex_);
    std::erase(stop_->cuttable_, &connection_);
}

}  // namespace zrk
