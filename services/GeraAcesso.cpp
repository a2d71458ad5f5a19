#include "services/GeraAcesso.h"

#include <sys/random.h>

#include <chrono>
#include <ctime>
#include <stdexcept>

#include "core/SiteLog.h"
#include "data/AccessTokens.h"
#include "data/TDM.h"
#include "database/DatabaseError.h"
#include "session/TUserSession.h"

namespace {

/// 0 to 99 from the system's cryptographic source, without bias.
std::int64_t RandomPiece() {
    unsigned char byte = 0;
    do {
        if (getrandom(&byte, 1, 0) != 1) throw std::runtime_error("sem números aleatórios");
    } while (byte >= 200);
    return byte % 100;
}

/// Days since 30 December 1899.
std::int64_t DatePiece(const std::tm& local) {
    using namespace std::chrono;
    const sys_days today = year{local.tm_year + 1900} / month{static_cast<unsigned>(local.tm_mon + 1)} /
                           day{static_cast<unsigned>(local.tm_mday)};
    const sys_days epoch = year{1899} / December / day{30};
    return (today - epoch).count();
}

}  // namespace

std::int64_t TokenTimePiece(std::int64_t millisecondsOfDay) {
    constexpr std::int64_t kMillisecondsPerDay = 86400000;
    constexpr std::int64_t kTenDigits = 10000000000;
    // Whole numbers only: the first ten digits of the fraction, cut, and no more digits than the
    // fraction has when it ends sooner (noon is 0.5, so 5).
    const std::int64_t scaled = millisecondsOfDay * kTenDigits;
    std::int64_t digits = scaled / kMillisecondsPerDay;
    if (scaled % kMillisecondsPerDay == 0)
        while (digits != 0 && digits % 10 == 0) digits /= 10;
    return digits * kFatorTempo;
}

std::optional<std::string> NovoAcesso(const std::string& ip, std::int32_t usuario) {
    try {
        database::Connection& connection = CurrentDM().BD;
        // Each statement committed at once: a refused insert leaves the user with no token.
        DeleteAccessTokens(connection, usuario);

        const auto now = std::chrono::system_clock::now();
        const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
        const int milliseconds = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
        std::tm local{};
        localtime_r(&seconds, &local);
        const std::int64_t millisecondsOfDay =
            (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * std::int64_t{1000} + milliseconds;
        const std::string token = std::to_string(RandomPiece()) +
                                  std::to_string(TokenTimePiece(millisecondsOfDay)) +
                                  std::to_string(DatePiece(local) * kFatorData) +
                                  std::to_string(static_cast<std::int64_t>(usuario) * kFatorUsuario) +
                                  std::to_string(RandomPiece());

        char moment[32];
        std::strftime(moment, sizeof moment, "%m/%d/%Y %H:%M:%S", &local);
        InsertAccessToken(connection, token, ip, usuario, moment);
        return token;
    } catch (const database::DatabaseError& error) {
        // The server's text may quote the key it refused, and that key is the token.
        site::LogError("ficha de acesso ao questionário não criada: erro " +
                       std::string(database::ErrorKindName(error.Kind())) + " do banco de dados (código " +
                       std::to_string(error.GdsCode()) + ")");
    } catch (const std::exception& error) {
        site::LogError(std::string("ficha de acesso ao questionário não criada: ") + error.what());
    }
    return std::nullopt;
}

std::string GeraAcesso(const std::string& ip, std::int32_t usuario) {
    return NovoAcesso(ip, usuario).value_or("false");
}
