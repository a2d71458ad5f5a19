#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

/// The site's own errors, by what went wrong. The data layer and the services raise them and show nothing;
/// the site's words for each are UserTextOf's (core/UserMessages.h), shown where the framework meets the
/// user. Their own texts are for the operator's log.
namespace site {

/// A setting that must be a whole number and is not: the operation that needs it fails, as a conversion
/// would. Its text is the conversion's ("'um' não é um valor inteiro válido").
class InvalidSetting : public std::invalid_argument {
  public:
    InvalidSetting(std::string key, const std::string& value);
    const std::string& Key() const { return key_; }

  private:
    std::string key_;
};

/// A setting an operation needs is not configured.
class MissingSetting : public std::runtime_error {
  public:
    /// what: the setting as the user knows it ("A senha inicial dos novos usuários").
    MissingSetting(std::string key, std::string what);
    const std::string& Key() const { return key_; }
    const std::string& What() const { return what_; }

  private:
    std::string key_;
    std::string what_;
};

/// Another account of this system and company already holds the login.
class LoginTaken : public std::runtime_error {
  public:
    /// detail: the database's words when its constraint found it (for the log only).
    explicit LoginTaken(const std::string& login, const std::string& detail = {});
};

/// Pending changes of a dataset the database refused: they stay pending in it, each with its reason
/// (the datasets of accounts, groups and their grants drop them once told, so that nothing refused is
/// sent again with a later change).
class WriteRefused : public std::runtime_error {
  public:
    WriteRefused(const std::string& table, std::size_t refused);
};

/// A change that would leave no account holding a permission that some account held before: the last
/// account that may administer users or groups keeps that right. Nothing of the change is stored.
class LastHolderOfRight : public std::runtime_error {
  public:
    /// description: the permission as PERMISSOES describes it ("Administração de usuários").
    LastHolderOfRight(int permission, std::string description);
    int Permission() const { return permission_; }
    const std::string& Description() const { return description_; }

  private:
    int permission_;
    std::string description_;
};

/// An account asked to delete itself: a session never removes the account it runs under.
class OwnAccountDeletion : public std::runtime_error {
  public:
    explicit OwnAccountDeletion(const std::string& login);
};

/// A search text that cannot be compared with the field searched.
class InvalidSearch : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace site
