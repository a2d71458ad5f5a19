/*
 * Runs one SQL statement in a given transaction and returns its rows as Values. Run takes the
 * statement from the cache or prepares it, then RunPrepared builds the input message, executes or
 * opens a cursor, and decodes each output message into a row. Blobs travel apart from the
 * messages, which carry only their ids: BuildInput writes them before the statement runs, and
 * DecodeRow reads them while the transaction is at hand. Every server call reports through
 * status_, which throws on an error, so the handles do the cleanup on all failing paths.
 */
#include "database/internal/StatementExecutor.h"

#include <cstring>

#include <fmt/core.h>

#include "common/Text.h"
#include "database/DatabaseError.h"
#include "database/internal/FirebirdHandle.h"
#include "database/internal/Latin1.h"
#include "database/internal/ValueConversion.h"

namespace database::internal {

namespace {

constexpr unsigned kCharacterSetNone = 0;
constexpr unsigned kCharacterSetOctets = 1;
constexpr unsigned kCharacterSetUnicodeFss = 3;
constexpr unsigned kCharacterSetUtf8 = 4;
constexpr unsigned kCharacterSetLatin1 = 21;
// A varying value is preceded by a two-byte length; this is the most data one may hold.
constexpr unsigned kMaximumVaryingLength = 32765;
// The most one segment call moves: 70000 bytes are written as 32768, 32768 and 4464.
constexpr unsigned kBlobSegmentLength = 32768;

// Copies the bytes instead of casting the pointer, which avoids alignment and aliasing trouble.
// Number must have exactly the width of the field at offset.
template <typename Number>
Number Read(const unsigned char* buffer, unsigned offset) {
    Number number;
    std::memcpy(&number, buffer + offset, sizeof number);
    return number;
}

template <typename Number>
void Write(unsigned char* buffer, unsigned offset, Number number) {
    std::memcpy(buffer + offset, &number, sizeof number);
}

// The most bytes one character takes, used to turn a column's byte length into characters.
unsigned BytesPerCharacter(unsigned characterSet) {
    switch (characterSet) {
        case kCharacterSetUtf8:
            return 4;
        case kCharacterSetUnicodeFss:
            return 3;
        default:
            return 1;
    }
}

/// Text blobs in another character set are transliterated by the engine's blob filter.
bool NeedsBlobFilter(unsigned characterSet) {
    // NONE and OCTETS hold bytes without a conversion rule, and ISO 8859-1 is already the form
    // this layer works in.
    return characterSet != kCharacterSetNone && characterSet != kCharacterSetOctets &&
           characterSet != kCharacterSetLatin1;
}

std::vector<unsigned char> BlobParameters(unsigned sourceCharacterSet, unsigned targetCharacterSet) {
    // After the version byte come groups of tag, length and value, each value one byte long here.
    // Both types are 1, text, so that the filter converts between the two character sets.
    return {isc_bpb_version1,
            isc_bpb_source_type,
            1,
            1,
            isc_bpb_target_type,
            1,
            1,
            isc_bpb_source_interp,
            1,
            static_cast<unsigned char>(sourceCharacterSet),
            isc_bpb_target_interp,
            1,
            static_cast<unsigned char>(targetCharacterSet)};
}

DataType TypeOf(unsigned sqlType, int subType, int scale) {
    switch (sqlType) {
        case SQL_TEXT:
            return DataType::Char;
        case SQL_VARYING:
            return DataType::Varchar;
        case SQL_SHORT:
            // NUMERIC and DECIMAL columns arrive as integers with a negative scale, so the scale
            // alone tells them from plain integers.
            return scale < 0 ? DataType::Numeric : DataType::SmallInt;
        case SQL_LONG:
            return scale < 0 ? DataType::Numeric : DataType::Integer;
        case SQL_INT64:
            return scale < 0 ? DataType::Numeric : DataType::BigInt;
        case SQL_FLOAT:
            return DataType::Float;
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return DataType::Double;
        case SQL_TIMESTAMP:
            return DataType::Timestamp;
        case SQL_TYPE_DATE:
            return DataType::Date;
        case SQL_TYPE_TIME:
            return DataType::Time;
        case SQL_BLOB:
            return subType == 1 ? DataType::BlobText : DataType::Blob;
        case SQL_BOOLEAN:
            return DataType::Boolean;
        default:
            return DataType::Unknown;
    }
}

// Fills only the date part of result and keeps the rest; DecodeTime does the same for the time. A
// timestamp is decoded by passing the result of one to the other.
DateTime DecodeDate(Firebird::IUtil* util, ISC_DATE date, DateTime result = {}) {
    unsigned year = 0, month = 0, day = 0;
    util->decodeDate(date, &year, &month, &day);
    result.Year = static_cast<int>(year);
    result.Month = static_cast<int>(month);
    result.Day = static_cast<int>(day);
    return result;
}

DateTime DecodeTime(Firebird::IUtil* util, ISC_TIME time, DateTime result = {}) {
    unsigned hours = 0, minutes = 0, seconds = 0, fractions = 0;
    util->decodeTime(time, &hours, &minutes, &seconds, &fractions);
    result.Hour = static_cast<int>(hours);
    result.Minute = static_cast<int>(minutes);
    result.Second = static_cast<int>(seconds);
    // Firebird counts fractions in ten-thousandths of a second: 1234 becomes 123400 microseconds.
    result.Microsecond = static_cast<int>(fractions) * 100;
    return result;
}

ISC_DATE EncodeDate(Firebird::IUtil* util, const DateTime& value) {
    return util->encodeDate(static_cast<unsigned>(value.Year), static_cast<unsigned>(value.Month),
                            static_cast<unsigned>(value.Day));
}

// Digits finer than a ten-thousandth of a second are dropped: 123456 microseconds are sent as 1234
// and read back as 123400.
ISC_TIME EncodeTime(Firebird::IUtil* util, const DateTime& value) {
    return util->encodeTime(static_cast<unsigned>(value.Hour), static_cast<unsigned>(value.Minute),
                            static_cast<unsigned>(value.Second),
                            static_cast<unsigned>(value.Microsecond / 100));
}

}  // namespace

// The values of one run and the metadata that says where each lies in Buffer. For a statement
// without parameters both stay empty.
struct StatementExecutor::InputMessage {
    FirebirdHandle<Firebird::IMessageMetadata> Metadata;
    std::vector<unsigned char> Buffer;
};

StatementExecutor::StatementExecutor(Firebird::IAttachment* attachment, Firebird::ITransaction* transaction,
                                     StatusWrapper& status, int dialect, bool trimChar, StatementCache& statements)
    : attachment_(attachment),
      transaction_(transaction),
      status_(status),
      dialect_(dialect),
      trimChar_(trimChar),
      statements_(statements) {}

PreparedStatement StatementExecutor::Prepare(const std::string& sql) {
    PreparedStatement prepared;
    // Asking for the metadata along with the statement spares the getters below their own trips to
    // the server. The text goes out as given, with no character conversion. Should a later call
    // throw, the handles already filled free what they own.
    prepared.Statement = FirebirdHandle<Firebird::IStatement>(attachment_->prepare(
        &status_, transaction_, static_cast<unsigned>(sql.size()), sql.data(),
        static_cast<unsigned>(dialect_), Firebird::IStatement::PREPARE_PREFETCH_METADATA));
    prepared.Input = FirebirdHandle<Firebird::IMessageMetadata>(prepared.Statement->getInputMetadata(&status_));
    prepared.Output = FirebirdHandle<Firebird::IMessageMetadata>(prepared.Statement->getOutputMetadata(&status_));
    prepared.OutputCount = prepared.Output->getCount(&status_);
    prepared.OutputLength = prepared.Output->getMessageLength(&status_);
    // Described once here and copied into each result, so a cached statement does not ask again.
    prepared.Columns = DescribeColumns(prepared.Output.Get());
    prepared.Type = prepared.Statement->getType(&status_);
    return prepared;
}

StatementResult StatementExecutor::Run(const std::string& sql, const std::vector<Value>& parameters) {
    PreparedStatement* kept = statements_.Find(sql);
    PreparedStatement prepared;
    if (kept == nullptr) {
        prepared = Prepare(sql);
        // Despite the move, prepared is untouched when Keep returns null, and the branch below
        // relies on that to run it.
        kept = statements_.Keep(sql, std::move(prepared));
    }
    if (kept == nullptr) {
        StatementResult result = RunPrepared(prepared, parameters);
        // Reached only when the run succeeded, since a failed definition throws before it. It
        // tells the caches that their statements may be out of date.
        if (prepared.Type == isc_info_sql_stmt_ddl) statements_.DefinitionRan();
        return result;
    }
    try {
        return RunPrepared(*kept, parameters);
    } catch (...) {
        // A cancel, a lost connection or a changed table may have left it unusable.
        statements_.Forget(sql);
        throw;
    }
}

// Works the same for a cached and an uncached statement. The result holds copies only, so it
// outlives both the statement and the buffers.
StatementResult StatementExecutor::RunPrepared(PreparedStatement& prepared, const std::vector<Value>& parameters) {
    Firebird::IStatement* statement = prepared.Statement.Get();
    // Built before anything is executed, so a wrong parameter count or an unusable value stops the
    // run here.
    InputMessage input = BuildInput(prepared.Input.Get(), parameters);
    Firebird::IMessageMetadata* output = prepared.Output.Get();

    StatementResult result;
    result.Columns = prepared.Columns;
    // One buffer serves all rows: each fetch overwrites it, and DecodeRow must copy the values out
    // before the next.
    std::vector<unsigned char> outputBuffer(prepared.OutputLength);
    if (prepared.Type == isc_info_sql_stmt_select || prepared.Type == isc_info_sql_stmt_select_for_upd) {
        FirebirdHandle<Firebird::IResultSet> cursor(statement->openCursor(
            &status_, transaction_, input.Metadata.Get(), input.Buffer.data(), output, 0));
        // The loop ends when the server has no more rows; an error leaves it by exception. All
        // rows are held in memory before the method returns.
        while (cursor->fetchNext(&status_, outputBuffer.data()) == Firebird::IStatus::RESULT_OK) {
            result.Rows.push_back(DecodeRow(output, outputBuffer.data()));
        }
        cursor->close(&status_);
        // A successful close has already released the cursor, and without this the handle would
        // close it a second time. If close throws, the handle still owns it.
        cursor.Forget();
        // For a query this is the number of rows fetched, not of rows changed.
        result.RowsAffected = static_cast<std::int64_t>(result.Rows.size());
    } else {
        // Output without a cursor, as from a procedure or a returning clause, is taken as a single
        // row.
        const bool hasOutput = prepared.OutputCount > 0;
        statement->execute(&status_, transaction_, input.Metadata.Get(), input.Buffer.data(),
                           hasOutput ? output : nullptr, hasOutput ? outputBuffer.data() : nullptr);
        if (hasOutput) result.Rows.push_back(DecodeRow(output, outputBuffer.data()));
        result.RowsAffected = static_cast<std::int64_t>(statement->getAffectedRecords(&status_));
    }
    return result;
}

// Works in two passes. The first describes a type for each value and converts text and bytes; the
// second writes the values, because their offsets are known only once the builder has laid out the
// whole message. Parameters are matched by position, so a name used twice in the SQL needs its
// value twice.
StatementExecutor::InputMessage StatementExecutor::BuildInput(Firebird::IMessageMetadata* serverInput,
                                                              const std::vector<Value>& parameters) {
    const unsigned count = serverInput->getCount(&status_);
    if (count != parameters.size()) {
        throw DatabaseError(
            ErrorKind::Usage,
            fmt::format("A instrução espera {} parâmetro(s), mas recebeu {}.", count, parameters.size()));
    }
    InputMessage input;
    if (count == 0) return input;

    // Text is converted first, so a character ISO 8859-1 cannot hold fails before anything is sent.
    std::vector<std::string> encoded(count);
    // The builder starts from the server's own description, so whatever is not set below stays as
    // the server gave it.
    FirebirdHandle<Firebird::IMetadataBuilder> builder(serverInput->getBuilder(&status_));
    for (unsigned index = 0; index < count; ++index) {
        const Value& value = parameters[index];
        // The lowest bit of a type only says that it may be null. It is masked off to compare
        // types and set again with | 1u so that any parameter can be null.
        const unsigned serverType = serverInput->getType(&status_, index) & ~1u;
        // Describes the parameter by the type of the value rather than that of the column, and
        // leaves the conversion to the server. An integer sent to a text column is still described
        // as SQL_INT64.
        const auto setType = [&](unsigned type, unsigned length, int scale = 0, unsigned characterSet = 0) {
            builder->setType(&status_, index, type | 1u);
            builder->setLength(&status_, index, length);
            builder->setScale(&status_, index, scale);
            builder->setSubType(&status_, index, 0);
            if (type == SQL_VARYING) builder->setCharSet(&status_, index, characterSet);
        };
        if (IsNull(value)) {
            // A null has no type of its own, so it keeps the server's.
            builder->setType(&status_, index, serverType | 1u);
        } else if (const auto* text = std::get_if<std::string>(&value)) {
            encoded[index] = Utf8ToLatin1(*text);
            if (serverType == SQL_BLOB) {
                // Character set and subtype stay the server's; the second pass reads the character
                // set back to choose the blob filter.
                builder->setType(&status_, index, SQL_BLOB | 1u);
            } else {
                // The limit is checked after conversion, where one character is one byte, so the
                // size is also the character count the message reports.
                if (encoded[index].size() > kMaximumVaryingLength) {
                    throw DatabaseError(
                        ErrorKind::TextTooLong,
                        fmt::format("O texto tem {} caracteres; um parâmetro de texto aceita no máximo {}.",
                                    encoded[index].size(), kMaximumVaryingLength));
                }
                // The length is that of this very value, not of the column, so the message is no
                // larger than needed.
                setType(SQL_VARYING, static_cast<unsigned>(encoded[index].size()), 0, kCharacterSetLatin1);
            }
        } else if (const auto* bytes = std::get_if<Bytes>(&value)) {
            encoded[index] = bytes->Data;
            if (serverType == SQL_BLOB) {
                builder->setType(&status_, index, SQL_BLOB | 1u);
            } else {
                if (encoded[index].size() > kMaximumVaryingLength) {
                    throw DatabaseError(ErrorKind::TextTooLong,
                                        "O valor binário é longo demais para um parâmetro.");
                }
                // OCTETS marks the data as raw bytes, so it is not converted between character
                // sets.
                setType(SQL_VARYING, static_cast<unsigned>(encoded[index].size()), 0, kCharacterSetOctets);
            }
        } else if (std::holds_alternative<std::int64_t>(value)) {
            setType(SQL_INT64, sizeof(ISC_INT64));
        } else if (const auto* decimal = std::get_if<Decimal>(&value)) {
            // Sent as an integer with a negative scale: Units 1234 with Scale 2 goes out as 1234
            // and scale -2, which is 12.34.
            setType(SQL_INT64, sizeof(ISC_INT64), -decimal->Scale);
        } else if (std::holds_alternative<double>(value)) {
            setType(SQL_DOUBLE, sizeof(double));
        } else if (std::holds_alternative<bool>(value)) {
            setType(SQL_BOOLEAN, sizeof(FB_BOOLEAN));
        } else if (std::holds_alternative<DateTime>(value)) {
            // A DateTime is narrowed only when the server expects a date or a time; for any other
            // target it goes as a timestamp.
            if (serverType == SQL_TYPE_DATE) {
                setType(SQL_TYPE_DATE, sizeof(ISC_DATE));
            } else if (serverType == SQL_TYPE_TIME) {
                setType(SQL_TYPE_TIME, sizeof(ISC_TIME));
            } else {
                setType(SQL_TIMESTAMP, sizeof(ISC_TIMESTAMP));
            }
        }
    }
    // From here on types and offsets must come from this metadata, since the layout may differ
    // from serverInput's.
    input.Metadata = FirebirdHandle<Firebird::IMessageMetadata>(builder->getMetadata(&status_));
    Firebird::IMessageMetadata* metadata = input.Metadata.Get();
    // Starts as zeros, so the space of null values and the gaps between fields hold defined bytes.
    input.Buffer.assign(metadata->getMessageLength(&status_), 0);
    Firebird::IUtil* util = Master()->getUtilInterface();
    unsigned char* buffer = input.Buffer.data();
    for (unsigned index = 0; index < count; ++index) {
        const Value& value = parameters[index];
        const unsigned offset = metadata->getOffset(&status_, index);
        // Firebird reads -1 as null and 0 as a value present. The indicator has an offset of its
        // own, apart from the value's.
        Write<short>(buffer, metadata->getNullOffset(&status_, index), IsNull(value) ? -1 : 0);
        if (IsNull(value)) continue;
        const unsigned type = metadata->getType(&status_, index) & ~1u;
        if (type == SQL_BLOB) {
            const bool text = std::holds_alternative<std::string>(value);
            // The blob is created and filled now, and only its id goes into the message. It
            // belongs to the same transaction as the statement.
            Write(buffer, offset, WriteBlob(encoded[index], metadata->getCharSet(&status_, index), text));
        } else if (type == SQL_VARYING) {
            // The layout is a two-byte length and then the bytes: for "abc" the number 3 at offset
            // and the text from offset + 2. The size limit of the first pass makes the cast
            // lossless.
            Write(buffer, offset, static_cast<unsigned short>(encoded[index].size()));
            std::memcpy(buffer + offset + sizeof(unsigned short), encoded[index].data(),
                        encoded[index].size());
        } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
            Write<ISC_INT64>(buffer, offset, *integer);
        } else if (const auto* decimal = std::get_if<Decimal>(&value)) {
            Write<ISC_INT64>(buffer, offset, decimal->Units);
        } else if (const auto* number = std::get_if<double>(&value)) {
            Write(buffer, offset, *number);
        } else if (const auto* flag = std::get_if<bool>(&value)) {
            Write<FB_BOOLEAN>(buffer, offset, *flag ? FB_TRUE : FB_FALSE);
        } else if (const auto* dateTime = std::get_if<DateTime>(&value)) {
            // Year 0 passes only for a time parameter, which sends no date; a date or timestamp
            // needs a real year.
            if (!dateTime->IsValid() || (type != SQL_TYPE_TIME && dateTime->Year == 0)) {
                throw DatabaseError(ErrorKind::InvalidValue,
                                    fmt::format("A data {} não é válida.", dateTime->FormatDateTime()));
            }
            if (type == SQL_TYPE_DATE) {
                Write(buffer, offset, EncodeDate(util, *dateTime));
            } else if (type == SQL_TYPE_TIME) {
                Write(buffer, offset, EncodeTime(util, *dateTime));
            } else {
                // A timestamp is the pair of encoded date and encoded time, in that order.
                Write(buffer, offset,
                      ISC_TIMESTAMP{EncodeDate(util, *dateTime), EncodeTime(util, *dateTime)});
            }
        }
    }
    return input;
}

std::vector<FieldDefinition> StatementExecutor::DescribeColumns(Firebird::IMessageMetadata* output) {
    const unsigned count = output->getCount(&status_);
    std::vector<FieldDefinition> columns;
    columns.reserve(count);
    for (unsigned index = 0; index < count; ++index) {
        FieldDefinition column;
        const unsigned sqlType = output->getType(&status_, index) & ~1u;
        const int scale = output->getScale(&status_, index);
        column.Type = TypeOf(sqlType, output->getSubType(&status_, index), scale);
        const char* alias = output->getAlias(&status_, index);
        const char* field = output->getField(&status_, index);
        // The alias comes first, as it is what the query calls the column; the field name stands
        // in when there is none, and an empty name when both are missing.
        column.Name =
            Latin1ToUtf8(alias != nullptr && *alias != '\0' ? alias : (field != nullptr ? field : ""));
        column.OriginName = Latin1ToUtf8(field != nullptr ? field : "");
        const char* relation = output->getRelation(&status_, index);
        column.RelationName = Latin1ToUtf8(relation != nullptr ? relation : "");
        column.Required = !output->isNullable(&status_, index);
        // Firebird gives decimal places as a negative scale, turned positive here: -2 becomes 2.
        column.Scale = scale < 0 ? -scale : 0;
        if (sqlType == SQL_TEXT || sqlType == SQL_VARYING) {
            // The server reports bytes: a UTF-8 column with a length of 40 has a size of 10
            // characters.
            column.Size = static_cast<int>(output->getLength(&status_, index) /
                                           BytesPerCharacter(output->getCharSet(&status_, index)));
        }
        columns.push_back(std::move(column));
    }
    return columns;
}

// The buffer must be laid out as output describes. Values are added in column order, one for each
// column even when null, so positions match those of DescribeColumns.
std::vector<Value> StatementExecutor::DecodeRow(Firebird::IMessageMetadata* output,
                                                const unsigned char* buffer) {
    const unsigned count = output->getCount(&status_);
    Firebird::IUtil* util = Master()->getUtilInterface();
    std::vector<Value> row;
    row.reserve(count);
    for (unsigned index = 0; index < count; ++index) {
        // The null indicator is tested first because the value's bytes mean nothing when it is
        // set.
        if (Read<short>(buffer, output->getNullOffset(&status_, index)) != 0) {
            row.emplace_back(std::monostate{});
            continue;
        }
        const unsigned offset = output->getOffset(&status_, index);
        const unsigned sqlType = output->getType(&status_, index) & ~1u;
        const int scale = output->getScale(&status_, index);
        // Shared by the three integer widths: 1234 with scale -2 becomes Decimal{1234, 2}, and
        // without a negative scale the number stays an integer.
        const auto integer = [&](std::int64_t number) -> Value {
            if (scale < 0) return Decimal{number, -scale};
            return number;
        };
        switch (sqlType) {
            case SQL_TEXT: {
                std::string_view text(reinterpret_cast<const char*>(buffer + offset),
                                      output->getLength(&status_, index));
                // A CHAR value fills its whole declared length with padding, so only this type is
                // trimmed; VARCHAR carries its own length and keeps trailing blanks.
                if (trimChar_) text = platform::text::TrimEnd(text);
                row.emplace_back(Latin1ToUtf8(text));
                break;
            }
            case SQL_VARYING: {
                // The first two bytes give the actual length; the rest of the field up to its
                // declared length is not part of the value.
                const auto length = Read<unsigned short>(buffer, offset);
                row.emplace_back(Latin1ToUtf8(std::string_view(
                    reinterpret_cast<const char*>(buffer + offset + sizeof(unsigned short)), length)));
                break;
            }
            case SQL_SHORT:
                row.push_back(integer(Read<ISC_SHORT>(buffer, offset)));
                break;
            case SQL_LONG:
                row.push_back(integer(Read<ISC_LONG>(buffer, offset)));
                break;
            case SQL_INT64:
                row.push_back(integer(Read<ISC_INT64>(buffer, offset)));
                break;
            case SQL_FLOAT:
                // Widened because a Value holds floating-point numbers as double.
                row.emplace_back(static_cast<double>(Read<float>(buffer, offset)));
                break;
            case SQL_DOUBLE:
            case SQL_D_FLOAT:
                row.emplace_back(Read<double>(buffer, offset));
                break;
            case SQL_TYPE_DATE:
                row.emplace_back(DecodeDate(util, Read<ISC_DATE>(buffer, offset)));
                break;
            case SQL_TYPE_TIME:
                row.emplace_back(DecodeTime(util, Read<ISC_TIME>(buffer, offset)));
                break;
            case SQL_TIMESTAMP: {
                const auto stamp = Read<ISC_TIMESTAMP>(buffer, offset);
                // The date is decoded first and handed to DecodeTime, which adds the time to it.
                row.emplace_back(
                    DecodeTime(util, stamp.timestamp_time, DecodeDate(util, stamp.timestamp_date)));
                break;
            }
            case SQL_BOOLEAN:
                row.emplace_back(Read<FB_BOOLEAN>(buffer, offset) != FB_FALSE);
                break;
            case SQL_BLOB: {
                // Subtype 1 is text. It is read in ISO 8859-1 and becomes a UTF-8 string, while
                // other blobs stay raw in Bytes.
                const bool text = output->getSubType(&status_, index) == 1;
                std::string data =
                    ReadBlob(Read<ISC_QUAD>(buffer, offset), output->getCharSet(&status_, index), text);
                if (text) {
                    row.emplace_back(Latin1ToUtf8(data));
                } else {
                    row.emplace_back(Bytes{std::move(data)});
                }
                break;
            }
            default:
                // A type without a case above, which TypeOf reports as Unknown, reads as null and
                // still takes its place in the row.
                row.emplace_back(std::monostate{});
                break;
        }
    }
    return row;
}

std::string StatementExecutor::ReadBlob(ISC_QUAD id, unsigned characterSet, bool text) {
    // The filter is asked for only with text in a character set that needs it; with no parameters
    // the bytes come as stored.
    const std::vector<unsigned char> parameters = text && NeedsBlobFilter(characterSet)
                                                      ? BlobParameters(characterSet, kCharacterSetLatin1)
                                                      : std::vector<unsigned char>{};
    FirebirdHandle<Firebird::IBlob> blob(
        attachment_->openBlob(&status_, transaction_, &id, static_cast<unsigned>(parameters.size()),
                              parameters.empty() ? nullptr : parameters.data()));
    std::string data;
    std::vector<char> segment(kBlobSegmentLength);
    for (;;) {
        unsigned length = 0;
        const int result = blob->getSegment(&status_, kBlobSegmentLength, segment.data(), &length);
        // Only the end of the data stops the loop. A segment larger than the buffer arrives in
        // several parts, which are simply joined.
        if (result == Firebird::IStatus::RESULT_NO_DATA) break;
        data.append(segment.data(), length);
    }
    // As with the cursor, a successful close releases the blob, hence the Forget. If a call throws
    // before that, the handle cancels it.
    blob->close(&status_);
    blob.Forget();
    return data;
}

ISC_QUAD StatementExecutor::WriteBlob(const std::string& data, unsigned characterSet, bool text) {
    // The reverse of ReadBlob: the data is ISO 8859-1 and the filter turns it into the column's
    // character set.
    const std::vector<unsigned char> parameters = text && NeedsBlobFilter(characterSet)
                                                      ? BlobParameters(kCharacterSetLatin1, characterSet)
                                                      : std::vector<unsigned char>{};
    ISC_QUAD id{};
    FirebirdHandle<Firebird::IBlob> blob(
        attachment_->createBlob(&status_, transaction_, &id, static_cast<unsigned>(parameters.size()),
                                parameters.empty() ? nullptr : parameters.data()));
    // Empty data skips the loop but still creates a blob, so the column gets an empty value and
    // not null.
    for (std::size_t position = 0; position < data.size(); position += kBlobSegmentLength) {
        const std::size_t length = std::min<std::size_t>(kBlobSegmentLength, data.size() - position);
        blob->putSegment(&status_, static_cast<unsigned>(length), data.data() + position);
    }
    // The blob is complete only once closed, so this must come before its id is used in a
    // statement. On an earlier failure the handle cancels the unfinished blob.
    blob->close(&status_);
    blob.Forget();
    return id;
}

}  // namespace database::internal
