// Begin, commit and roll back of one transaction.
#include "cache/sqlite/Transaction.hpp"

#include <sqlite3.h>

#include "cache/DBError.hpp"
#include "cache/sqlite/Connection.hpp"

namespace palvero::detail::sqlite {

Transaction::Transaction(Connection& connection) : connection_(connection) {
    connection_.execute("BEGIN IMMEDIATE;");
}

Transaction::~Transaction() {
    rollback();
}

void Transaction::commit() {
    if (!open_) throw DBError("transaction already finished", SQLITE_MISUSE);
    try {
        connection_.execute("COMMIT;");
        open_ = false;
    } catch (...) {
        rollback();
        throw;
    }
}

void Transaction::rollback() noexcept {
    if (!open_) return;
    open_ = false;
    // Ends the transaction whatever state it is in; a connection already outside one is left alone.
    if (connection_.handle() && !sqlite3_get_autocommit(connection_.handle())) {
        sqlite3_exec(connection_.handle(), "ROLLBACK;", nullptr, nullptr, nullptr);
    }
}

}  // namespace palvero::detail::sqlite
