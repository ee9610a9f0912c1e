// The sync cycle, the downloads and the sales outbox.
//
// PLACEHOLDER: only countWaiting is real; every other operation here is a stub that the sync
// work replaces (this whole file may be rewritten).
#include "core/session.h"

#include "core/db.h"

#include <stdexcept>

void Session::countWaiting() {
    m_waiting = int(LocalDb::open().count("SELECT COUNT(*) FROM outbox WHERE status != 'done'"));
}

void Session::start() {}

QCoro::Task<void> Session::sync() { co_return; }

QCoro::Task<void> Session::fullSync(bool) {
    throw std::runtime_error("This is not available yet.");
    co_return;
}

QCoro::Task<void> Session::uploadSales() { co_return; }

QCoro::Task<void> Session::queueSale(QString, Json, Json, double) {
    throw std::runtime_error("This is not available yet.");
    co_return;
}

QCoro::Task<std::optional<QString>> Session::waitForInvoice(QString) { co_return std::nullopt; }

QCoro::Task<void> Session::switchBranch(QString) {
    throw std::runtime_error("This is not available yet.");
    co_return;
}
