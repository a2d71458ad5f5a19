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

/// Pending changes of a dataset the database refused: they stay pending in it, each with its reason.
class WriteRefused : public std::runtime_error {
  public:
    WriteRefused(const std::string& table, std::size_t refused);
};

/// A search text that cannot be compared with the field searched.
class InvalidSearch : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace site
