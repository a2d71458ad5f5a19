#include "services/GeraAcesso.h"

#include <sys/random.h>

#include <chrono>
#include <ctime>
#include <stdexcept>

#include "core/SiteLog.h"
#include "data/TDM.h"
#include "data/TUserSession.h"
#include "database/DatabaseError.h"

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

std::string GeraAcesso(const std::string& ip, std::int32_t usuario) {
    try {
        database::Query& query = CurrentDM().Query1;
        query.Close();
        query.SQL().Clear();
        query.SQL().Add("Delete From CERT_ACESSOS where Usuario=" + std::to_string(usuario));
        query.ExecSQL();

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
        query.SQL().Clear();
        query.SQL().Add("Insert into CERT_ACESSOS (ID, IP, USUARIO, TEMPO)");
        // The moment travels as month/day/year text; the server reads it as a timestamp.
        query.SQL().Add("values (:ID, :IP, :USUARIO, cast(:TEMPO as varchar(19)))");
        query.ParamByName("ID").SetAsString(token);
        query.ParamByName("IP").SetAsString(ip);
        query.ParamByName("USUARIO").SetAsInteger(usuario);
        query.ParamByName("TEMPO").SetAsString(moment);
        query.ExecSQL();
        return token;
    } catch (const database::DatabaseError& error) {
        // The server's text may quote the key it refused, and that key is the token.
        site::LogError("ficha de acesso ao questionário não criada: erro " +
                       std::string(database::ErrorKindName(error.Kind())) + " do banco de dados (código " +
                       std::to_string(error.GdsCode()) + ")");
        return "false";
    } catch (const std::exception& error) {
        site::LogError(std::string("ficha de acesso ao questionário não criada: ") + error.what());
        return "false";
    } catch (...) {
        site::LogError("ficha de acesso ao questionário não criada: erro desconhecido");
        return "false";
    }
}
