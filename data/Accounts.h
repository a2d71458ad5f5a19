#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "database/Executor.h"

/// Login accounts (USUARIOS) and their group memberships (USUARIOS_GRUPO), always of this system and the
/// configured company. Each runs where its caller says and throws DatabaseError unless said otherwise.

/// One account as the site reads it.
struct Account {
    std::int32_t codigo = 0;
    std::string nome;
    std::string login;
    std::string email;
    std::string senha;
    std::string tipo;
};

/// The first account the database finds under the login (its comparison ignores blanks at the end).
std::optional<Account> FindAccountByLogin(database::Executor on, const std::string& login);

/// The columns an account can be looked up by, exactly as stored.
enum class AccountKey { Login, Email };
/// The first account whose LOGIN or EMAIL equals the text exactly: letter case and blanks count, also
/// those the database's comparison ignores.
std::optional<Account> FindAccountExactly(database::Executor on, AccountKey key, const std::string& text);

/// Whether an account holds the login (the database's comparison), one's own (`except`) aside.
bool LoginTaken(database::Executor on, const std::string& login,
                std::optional<std::int32_t> except = std::nullopt);

/// A new account with all eight columns a registration gives: SISTEMA, EMPRESA, CODIGO, NOME, LOGIN,
/// SENHA, EMAIL, TIPO. Throws site::LoginTaken when the database's unique login stops it (another session
/// took the login since it was checked).
void InsertAccount(database::Executor on, const Account& account);
/// The name, login, password and e-mail of the account `codigo`; site::LoginTaken as InsertAccount.
void UpdateAccount(database::Executor on, const Account& account);

/// The login of the account `codigo`; nothing when there is no such account.
std::optional<std::string> AccountLogin(database::Executor on, std::int32_t codigo);

/// The stored password of the account `codigo`; nothing when there is no such account.
std::optional<std::string> StoredPassword(database::Executor on, std::int32_t codigo);
void SetAccountPassword(database::Executor on, std::int32_t codigo, const std::string& senha);

/// The group of the user's first membership; 0 when it has none.
std::int32_t FirstGroupOf(database::Executor on, std::int32_t usuario);
void AddMembership(database::Executor on, std::int32_t usuario, std::int32_t grupo);
