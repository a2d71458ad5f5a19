/*
 * Each constructor composes the operator's log text once and hands it to the standard base class,
 * while parts a caller may need alone, such as a key or a permission's description, are stored
 * beside it.
 */
#include "core/SiteErrors.h"

namespace site {

InvalidSetting::InvalidSetting(std::string key, const std::string& value)
    : std::invalid_argument("'" + value + "' não é um valor inteiro válido"), key_(std::move(key)) {}

// Bases are initialised before members, so the text is built from key before key_ moves it away.
MissingSetting::MissingSetting(std::string key, std::string what)
    : std::runtime_error("configuração ausente: " + key), key_(std::move(key)), what_(std::move(what)) {}

// The parentheses appear only with a detail: "login já existente: MARIA" otherwise.
LoginTaken::LoginTaken(const std::string& login, const std::string& detail)
    : std::runtime_error("login já existente: " + login + (detail.empty() ? "" : " (" + detail + ")")) {}

WriteRefused::WriteRefused(const std::string& table, std::size_t refused)
    : std::runtime_error("gravação recusada pelo banco de dados em " + table + ": " +
                         std::to_string(refused) + " alteração(ões) pendente(s)") {}

LastHolderOfRight::LastHolderOfRight(int permission, std::string description)
    : std::runtime_error("alteração recusada: nenhuma conta ficaria com a permissão " +
                         std::to_string(permission)),
      permission_(permission),
      description_(std::move(description)) {}

OwnAccountDeletion::OwnAccountDeletion(const std::string& login)
    : std::runtime_error("exclusão recusada: a conta " + login + " é a da própria sessão") {}

}  // namespace site
