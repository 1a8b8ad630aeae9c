// A transaction that rolls back unless committed.
#pragma once

namespace palvero::detail::sqlite {

class Connection;

class Transaction {
  public:
    /// Begins an immediate transaction (takes the write lock now, waiting up to the busy timeout);
    /// raises DBError when it cannot.
    explicit Transaction(Connection& connection);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    /// Rolls back when neither commit nor rollback ran.
    ~Transaction();

    /// Commits; raises DBError (and the transaction is rolled back) when the commit fails.
    void commit();
    void rollback() noexcept;

  private:
    Connection& connection_;
    bool open_ = true;
};

}  // namespace palvero::detail::sqlite
