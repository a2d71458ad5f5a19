/*
 * Turns the outcome of a Firebird call into a DatabaseError. The interface wrappers call
 * checkException after a call; when the status holds errors, ErrorFromStatus formats the message
 * and KindOfStatus walks the status vector for a kind callers can act on. Master supplies the one
 * interface from which status objects and the formatter come.
 */
#include "database/internal/FirebirdStatus.h"

#include <string>

#include "common/Text.h"
#include "database/internal/Latin1.h"

namespace database::internal {

namespace {

ErrorKind KindOfCode(intptr_t code) {
    switch (code) {
        case isc_unique_key_violation:
        case isc_no_dup:
            return ErrorKind::UniqueViolation;
        case isc_update_conflict:
        case isc_lock_conflict:
        case isc_deadlock:
        case isc_lock_timeout:
            return ErrorKind::UpdateConflict;
        case isc_network_error:
        case isc_net_read_err:
        case isc_net_write_err:
        case isc_net_connect_err:
        case isc_net_lookup_err:
        case isc_lost_db_connection:
        case isc_conn_lost:
        case isc_connect_reject:
        case isc_att_shutdown:
        case isc_shutdown:
            return ErrorKind::ConnectionFailure;
        case isc_string_truncation:
            return ErrorKind::TextTooLong;
        default:
            return ErrorKind::Other;
    }
}

/// The most telling kind among all gds codes of the status vector (the first code is often generic,
/// such as isc_dsql_error before isc_string_truncation).
ErrorKind KindOfStatus(const intptr_t* vector, long& firstCode) {
    ErrorKind kind = ErrorKind::Other;
    firstCode = 0;
    for (const intptr_t* item = vector; *item != isc_arg_end;) {
        const intptr_t type = item[0];
        // A counted string fills three slots (type, length, pointer) where the other arguments
        // fill two; a step of two here would read the pointer as the next type.
        if (type == isc_arg_cstring) {
            item += 3;
            continue;
        }
        if (type == isc_arg_gds) {
            if (firstCode == 0) firstCode = static_cast<long>(item[1]);
            const ErrorKind codeKind = KindOfCode(item[1]);
            // The first code that maps to a specific kind wins; later codes no longer change it,
            // but the walk still goes on to the end.
            if (kind == ErrorKind::Other) kind = codeKind;
        }
        item += 2;
    }
    return kind;
}

}  // namespace

Firebird::IMaster* Master() {
    static Firebird::IMaster* const master = Firebird::fb_get_master_interface();
    return master;
}

DatabaseError ErrorFromStatus(Firebird::IStatus* status) {
    char buffer[2048];
    const unsigned length = Master()->getUtilInterface()->formatStatus(buffer, sizeof buffer, status);
    // The length is capped at 2047, so the view stays inside the buffer even if the formatter
    // reports more than fits.
    std::string message =
        Latin1ToUtf8(std::string_view(buffer, length < sizeof buffer ? length : sizeof buffer - 1));
    message.resize(platform::text::TrimEnd(message, " \n").size());
    const intptr_t* vector = status->getErrors();
    long firstCode = 0;
    const ErrorKind kind = KindOfStatus(vector, firstCode);
    const int sqlCode = static_cast<int>(isc_sqlcode(vector));
    return DatabaseError(kind, message, sqlCode, firstCode);
}

StatusWrapper::StatusWrapper() : BaseStatusWrapper(Master()->getStatus()) {}

StatusWrapper::~StatusWrapper() {
    status->dispose();
}

void StatusWrapper::checkException(StatusWrapper* wrapper) {
    // The cheap dirty flag is tested first, and only the error state throws: a status with nothing
    // but warnings passes.
    if (wrapper->dirty && (wrapper->getState() & Firebird::IStatus::STATE_ERRORS)) {
        throw ErrorFromStatus(wrapper->status);
    }
}

}  // namespace database::internal
