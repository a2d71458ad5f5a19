#pragma once

#include <string>
#include <vector>

#include <firebird/Interface.h>

#include "database/StatementResult.h"
#include "database/Value.h"
#include "database/internal/FirebirdStatus.h"
#include "database/internal/StatementCache.h"

namespace database::internal {

/// Runs one statement in a given transaction: takes it from the attachment's statements (preparing it
/// there the first time), sends the parameters and fetches every row (blobs included, while the
/// transaction is still open). A statement that failed is prepared anew at its next run.
class StatementExecutor {
  public:
    StatementExecutor(Firebird::IAttachment* attachment, Firebird::ITransaction* transaction,
                      StatusWrapper& status, int dialect, bool trimChar, StatementCache& statements);

    /// sql is ISO 8859-1 with positional "?" markers, one value per marker. Throws DatabaseError
    /// (EncodingError for text ISO 8859-1 cannot hold, before anything reaches the server).
    StatementResult Run(const std::string& sql, const std::vector<Value>& parameters);

  private:
    struct InputMessage;

    PreparedStatement Prepare(const std::string& sql);
    StatementResult RunPrepared(PreparedStatement& prepared, const std::vector<Value>& parameters);
    InputMessage BuildInput(Firebird::IMessageMetadata* serverInput, const std::vector<Value>& parameters);
    std::vector<FieldDefinition> DescribeColumns(Firebird::IMessageMetadata* output);
    std::vector<Value> DecodeRow(Firebird::IMessageMetadata* output, const unsigned char* buffer);
    std::string ReadBlob(ISC_QUAD id, unsigned characterSet, bool text);
    ISC_QUAD WriteBlob(const std::string& data, unsigned characterSet, bool text);

    Firebird::IAttachment* attachment_;
    Firebird::ITransaction* transaction_;
    StatusWrapper& status_;
    int dialect_;
    bool trimChar_;
    StatementCache& statements_;
};

}  // namespace database::internal
