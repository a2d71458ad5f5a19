/*
 * Reads and writes accounts with single statements, each limited to the system and company that
 * RowValues supplies. Lookups of a whole account share kAccountColumns and AccountOf; inserts and
 * updates go through WriteAccount, which turns a clash on the login into site::LoginTaken. The
 * writes neither raise the account's change counter nor record an audit entry: a caller does both
 * in the same transaction.
 */
#include "data/Accounts.h"

#include <string_view>

#include "core/SiteErrors.h"
#include "data/RowValues.h"
#include "database/DatabaseError.h"

using namespace row_values;

namespace {

// The database's guard against two sessions that pass the login check at once.
const char* const kLoginConstraint = "UQ_USUARIOS_LOGIN";

// The positions follow kAccountColumns and the field order of Account. Email comes before Senha in
// both; swapping them in one place would still compile, since both are strings.
Account AccountOf(const std::vector<database::Value>& row) {
    return Account{static_cast<std::int32_t>(Integer(row[0])),
                   Text(row[1]),
                   Text(row[2]),
                   Text(row[3]),
                   Text(row[4]),
                   Text(row[5])};
}

std::optional<Account> FirstAccount(const database::StatementResult& result) {
    if (result.Rows.empty()) return std::nullopt;
    return AccountOf(result.Rows.front());
}

// Runs a write that may meet the unique login, which then says so by its type.
void WriteAccount(database::Executor on, const std::string& sql,
                  const std::vector<database::Value>& parameters, const std::string& login) {
    // LoginTaken (the function) may have answered false a moment earlier, so the write itself has
    // to cope with a login taken meanwhile.
    try {
        on.Execute(sql, parameters);
    } catch (const database::DatabaseError& error) {
        // Both tests are needed: a clash on another unique key, such as the account's number, is
        // no taken login. The constraint is recognised by its name in the message, so renaming it
        // in the database means renaming it here.
        if (error.Kind() == database::ErrorKind::UniqueViolation &&
            std::string_view(error.what()).find(kLoginConstraint) != std::string_view::npos)
            throw site::LoginTaken(login, error.what());
        // Rethrows the same exception, with its kind and text intact.
        throw;
    }
}

// The blank at the end matters: the callers append their where directly.
const char* const kAccountColumns = "select Codigo, Nome, Login, Email, Senha, Tipo from Usuarios ";

}  // namespace

std::optional<Account> FindAccountByLogin(database::Executor on, const std::string& login) {
    return FirstAccount(on.Execute(std::string(kAccountColumns) + "where Login=? and Empresa=? and Sistema=?",
                                   {login, Empresa(), Sistema()}));
}

std::optional<Account> FindAccountExactly(database::Executor on, AccountKey key, const std::string& text) {
    // Only one of these two words enters the statement's text; what the caller searches for is
    // bound as a parameter.
    const char* column = key == AccountKey::Login ? "LOGIN" : "EMAIL";
    const auto result =
        on.Execute(std::string(kAccountColumns) + "where " + column + "=? and EMPRESA=? and SISTEMA=?",
                   {text, Empresa(), Sistema()});
    // The database compares texts padded with blanks; the row must hold the text as given.
    for (const auto& row : result.Rows) {
        // Each row is tested, since the first may differ from the text only in blanks and a later
        // one may be exact. A search for "CARLA " can find the row "CARLA", which is passed over
        // here.
        Account account = AccountOf(row);
        if ((key == AccountKey::Login ? account.login : account.email) == text) return account;
    }
    return std::nullopt;
}

// An answer for this moment only: it reserves nothing, and the unique constraint decides at the
// write.
bool LoginTaken(database::Executor on, const std::string& login, std::optional<std::int32_t> except) {
    std::string sql = "select LOGIN from USUARIOS where LOGIN=? and SISTEMA=? and EMPRESA=?";
    std::vector<database::Value> parameters{login, Sistema(), Empresa()};
    // Without this an account saved under its unchanged login would clash with itself. The number
    // is appended last because its placeholder is the last one.
    if (except) {
        sql += " and CODIGO<>?";
        parameters.emplace_back(std::int64_t{*except});
    }
    return !on.Execute(sql, parameters).Rows.empty();
}

void InsertAccount(database::Executor on, const Account& account) {
    WriteAccount(on,
                 "insert into USUARIOS (SISTEMA, EMPRESA, CODIGO, NOME, LOGIN, SENHA, EMAIL, TIPO) "
                 "values (?, ?, ?, ?, ?, ?, ?, ?)",
                 {Sistema(), Empresa(), std::int64_t{account.codigo}, account.nome, account.login,
                  account.senha, account.email, account.tipo},
                 account.login);
}

// TIPO stays as stored, whatever the record holds. A codigo that no account has changes no row and
// is not reported.
void UpdateAccount(database::Executor on, const Account& account) {
    WriteAccount(
        on,
        "update USUARIOS set NOME=?, LOGIN=?, SENHA=?, EMAIL=? where SISTEMA=? and EMPRESA=? and CODIGO=?",
        {account.nome, account.login, account.senha, account.email, Sistema(), Empresa(),
         std::int64_t{account.codigo}},
        account.login);
}

std::optional<std::string> AccountLogin(database::Executor on, std::int32_t codigo) {
    const auto result = on.Execute("select LOGIN from USUARIOS where SISTEMA=? and EMPRESA=? and CODIGO=?",
                                   {Sistema(), Empresa(), std::int64_t{codigo}});
    if (result.Rows.empty()) return std::nullopt;
    return Text(result.Rows.front().at(0));
}

std::optional<std::string> StoredPassword(database::Executor on, std::int32_t codigo) {
    const auto result = on.Execute(
        "Select Codigo, Nome, Login, Senha from Usuarios where Usuarios.Codigo=? and Usuarios.Empresa=? and "
        "Usuarios.Sistema=?",
        {std::int64_t{codigo}, Empresa(), Sistema()});
    if (result.Rows.empty()) return std::nullopt;
    return Text(result.Rows.front()[3]);
}

void SetAccountPassword(database::Executor on, std::int32_t codigo, const std::string& senha) {
    on.Execute("update USUARIOS set SENHA=? where CODIGO=? and EMPRESA=? and SISTEMA=?",
               {senha, std::int64_t{codigo}, Empresa(), Sistema()});
}

std::int32_t FirstGroupOf(database::Executor on, std::int32_t usuario) {
    const auto result =
        on.Execute("select GRUPO from USUARIOS_GRUPO where Usuario=? and Sistema=? and Empresa=?",
                   {std::int64_t{usuario}, Sistema(), Empresa()});
    // 0 stands for no membership, so a caller has to test for it before using the result as a
    // group.
    return result.Rows.empty() ? 0 : static_cast<std::int32_t>(Integer(result.Rows.front()[0]));
}

void AddMembership(database::Executor on, std::int32_t usuario, std::int32_t grupo) {
    on.Execute("insert into USUARIOS_GRUPO (SISTEMA, EMPRESA, USUARIO, GRUPO) values (?, ?, ?, ?)",
               {Sistema(), Empresa(), std::int64_t{usuario}, std::int64_t{grupo}});
}
