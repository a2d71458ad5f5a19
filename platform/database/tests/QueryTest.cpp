/*
 * Runs Query and StoredProcedure against a real database on both backends, from SQL text and named
 * parameters through to fields, row counts and errors. A test fills the SQL lines, which yields
 * the parameters, sets their values by name, then calls Open for rows or ExecSQL for a row count.
 * Expected values rest on the rows the fixture supplies, such as CODIGO 1 being "Bruno". Several
 * tests read results back through a second Query or outside the connection, so they check what was
 * stored and not what the writing object remembers.
 */
#include <functional>

#include <gtest/gtest.h>

#include "TestDatabase.h"
#include "database/DatabaseError.h"
#include "database/EncodingError.h"
#include "database/Query.h"
#include "database/StoredProcedure.h"

namespace database::testing {
namespace {

using DatabaseQueryTest = DatabaseFixture;

TEST_P(DatabaseQueryTest, OpenHoldsAllRowsAndNavigates) {
    Connection connection;
    Query query(Connect(connection));
    query.SQL().Add("select CODIGO, NOME from PESSOA");
    query.SQL().Add("where CODIGO <= :ULTIMO order by CODIGO");
    // Parameter names match without regard to case: the SQL says :ULTIMO. The same holds for
    // fields, as "nome" below shows.
    query.ParamByName("ultimo").SetAsInteger(3);
    query.Open();
    ASSERT_TRUE(query.Active());
    EXPECT_EQ(query.RecordCount(), 3);
    std::vector<std::string> names;
    for (query.First(); !query.Eof(); query.Next()) names.push_back(query.FieldByName("nome").AsString());
    EXPECT_EQ(names, (std::vector<std::string>{"Bruno", "álvaro", "Carla"}));
    // Running into Eof leaves the cursor on the last row, not after it. Prior therefore goes from
    // row 3 to row 2.
    EXPECT_EQ(query.RecNo(), 3);
    query.Prior();
    EXPECT_EQ(query.FieldByName("CODIGO").AsInteger(), 2);
    struct Move {
        const char* Name;
        std::function<int(Query&)> Action;
        int Moved;
        int RecNo;
        bool Bof;
        bool Eof;
    };
    // Each move starts where the one before it ended, so the order of the entries matters.
    // MoveBy(2) goes from row 1 to row 3 and leaves Eof false; only the next attempt to go further
    // sets it and returns 0. MoveBy(-9) from row 3 can go back two rows, so it returns -2 and sets
    // Bof.
    const Move moves[] = {
        {"First",
         [](Query& q) {
             q.First();
             return 0;
         },
         0, 1, true, false},
        {"MoveBy(2)", [](Query& q) { return q.MoveBy(2); }, 2, 3, false, false},
        {"MoveBy(5) past the end", [](Query& q) { return q.MoveBy(5); }, 0, 3, false, true},
        {"Next at Eof", [](Query& q) { return q.MoveBy(1); }, 0, 3, false, true},
        {"MoveBy(-9) past the start", [](Query& q) { return q.MoveBy(-9); }, -2, 1, true, false},
        {"SetRecNo(0) clamps",
         [](Query& q) {
             // Lands on row 1 like First, but ends with Bof false although the previous move had
             // set it.
             q.SetRecNo(0);
             return 0;
         },
         0, 1, false, false},
        {"Last",
         [](Query& q) {
             // Sets Eof at once, unlike MoveBy(2), which reached the same row without it.
             q.Last();
             return 0;
         },
         0, 3, false, true},
    };
    for (const Move& move : moves) {
        SCOPED_TRACE(move.Name);
        EXPECT_EQ(move.Action(query), move.Moved);
        EXPECT_EQ(query.RecNo(), move.RecNo);
        EXPECT_EQ(query.Bof(), move.Bof);
        EXPECT_EQ(query.Eof(), move.Eof);
    }
    EXPECT_THROW(query.FieldByName("NAO_HA"), DatabaseError);
    EXPECT_THROW(query.FieldByName("NOME").SetAsString("x"), DatabaseError) << "a query's rows are read-only";

    query.Close();
    // No CODIGO is 0 or less, so the result is empty, and an empty result is at Bof and Eof
    // together.
    query.ParamByName("ULTIMO").SetAsInteger(0);
    query.Open();
    EXPECT_TRUE(query.IsEmpty());
    EXPECT_TRUE(query.Eof());
    EXPECT_TRUE(query.Bof());
}

TEST_P(DatabaseQueryTest, ChangingTheSqlClosesTheQueryAndRereadsTheParameters) {
    Connection connection;
    Query query(Connect(connection));
    query.SQL().SetText("select NOME from PESSOA where CODIGO = :CODIGO");
    query.ParamByName("CODIGO").SetAsInteger(1);
    query.Open();
    // Replacing the text of an open query closes it and parses the parameters again. CODIGO occurs
    // in both texts and keeps its 1, while the new NOME starts as null.
    query.SQL().SetText("select NOME from PESSOA where CODIGO = :CODIGO or NOME = :NOME");
    EXPECT_FALSE(query.Active());
    EXPECT_EQ(query.ParamByName("CODIGO").AsInteger(), 1) << "a parameter that stays keeps its value";
    EXPECT_TRUE(query.ParamByName("NOME").IsNull());
    EXPECT_THROW(query.ParamByName("SIGLA"), DatabaseError);
}

TEST_P(DatabaseQueryTest, ExecSqlReturnsRowsAffected) {
    Connection connection;
    Query query(Connect(connection));
    // Rows with a null SALDO are left out by the condition, which is why four rows are counted.
    query.SQL().Add("update PESSOA set SALDO = SALDO + :VALOR where SALDO is not null");
    query.ParamByName("VALOR").SetAsString("1.5");
    EXPECT_EQ(query.ExecSQL(), 4);
    EXPECT_EQ(query.RowsAffected(), 4);
    // 1200 at scale 2 is 12.00, so SALDO was 10.50 before 1.5 was added. The value is read without
    // using `connection`, so the update must be visible there with no explicit commit in the test.
    EXPECT_EQ(std::get<Decimal>(ReadAsOtherUser(Database(), "select SALDO from PESSOA where CODIGO = 1")),
              (Decimal{1200, 2}));
}

TEST_P(DatabaseQueryTest, NamedParametersRepeatAndLiteralsCommentsAndQuotedNamesStayText) {
    Connection connection;
    Query query(Connect(connection));
    // The line comment at the end makes the line break matter: if Add joined lines without one,
    // the rest of the statement would become part of the comment.
    query.SQL().Add("select ':NOME' as LITERAL, \"NOME\" as \"A:NOME\", -- :NOME em comentário");
    query.SQL().Add("  q'{:NOME}' as Q /* :NOME */ from PESSOA");
    // These three spellings are the real markers and share one parameter. The :NOME inside the
    // literals, the quoted name and the comments must not be counted.
    query.SQL().Add("where NOME = :nome or SIGLA = :NOME or (:Nome is null and CODIGO = 1)");
    ASSERT_EQ(query.Params().Count(), 1u);
    // Matches through SIGLA, a CHAR(5) column whose padding does not count in the comparison. No
    // row has "AL" as its NOME.
    query.ParamByName("NOME").SetAsString("AL");
    query.Open();
    ASSERT_EQ(query.RecordCount(), 1);
    EXPECT_EQ(query.FieldByName("LITERAL").AsString(), ":NOME");
    EXPECT_EQ(query.FieldByName("Q").AsString(), ":NOME");
    EXPECT_EQ(query.FieldByName("A:NOME").AsString(), "álvaro");

    query.Close();
    // With null, both equality tests are unknown, so just the last branch can match, and it picks
    // CODIGO 1.
    query.ParamByName("NOME").Clear();
    query.Open();
    EXPECT_EQ(query.FieldByName("A:NOME").AsString(), "Bruno");
}

TEST_P(DatabaseQueryTest, UserTextIsOnlyEverAParameter) {
    Connection connection;
    Query query(Connect(connection));
    query.SQL().Add("select count(*) from PESSOA where NOME = :NOME");
    // Spliced into the SQL, this text would close the literal and make the condition true for
    // every row. Bound as a value it is compared as a plain name, so the count is 0.
    query.ParamByName("NOME").SetAsString("x' or '1'='1");
    query.Open();
    EXPECT_EQ(query.Fields()[0]->AsInteger(), 0);
}

TEST_P(DatabaseQueryTest, FieldsDescribeTheColumnsFromTheStatementsMetadata) {
    Connection connection;
    Query query(Connect(connection));
    query.SQL().Add("select P.*, P.NOME as ALIAS, 1 + 1 as CONTA, C.NOME as CIDADE");
    query.SQL().Add("from PESSOA P join CIDADE C on C.CODIGO = 1 where P.CODIGO = 1");
    query.Open();
    struct Expected {
        const char* Name;
        DataType Type;
        int Size;
        bool Required;
        const char* Relation;
        const char* Origin;
    };
    // Matched to the fields by position, so the PESSOA entries follow the table's column order
    // from P.*. Size is the declared length in characters for CHAR and VARCHAR and 0 for the other
    // types. An alias changes the field name but not the origin: ALIAS still comes from
    // PESSOA.NOME. CONTA is an expression, so it has no relation, yet it is required.
    const Expected expected[] = {
        {"CODIGO", DataType::Integer, 0, true, "PESSOA", "CODIGO"},
        {"NOME", DataType::Varchar, 40, true, "PESSOA", "NOME"},
        {"SIGLA", DataType::Char, 5, false, "PESSOA", "SIGLA"},
        {"NASCIMENTO", DataType::Date, 0, false, "PESSOA", "NASCIMENTO"},
        {"ALTERADO", DataType::Timestamp, 0, false, "PESSOA", "ALTERADO"},
        {"HORARIO", DataType::Time, 0, false, "PESSOA", "HORARIO"},
        {"SALDO", DataType::Numeric, 0, false, "PESSOA", "SALDO"},
        {"NOTA", DataType::Double, 0, false, "PESSOA", "NOTA"},
        {"ATIVO", DataType::Boolean, 0, false, "PESSOA", "ATIVO"},
        {"OBSERVACAO", DataType::BlobText, 0, false, "PESSOA", "OBSERVACAO"},
        {"APELIDO", DataType::Varchar, 10, false, "PESSOA", "APELIDO"},
        {"ALIAS", DataType::Varchar, 40, true, "PESSOA", "NOME"},
        {"CONTA", DataType::BigInt, 0, true, "", ""},
        {"CIDADE", DataType::Varchar, 40, true, "CIDADE", "NOME"},
    };
    // Must be an ASSERT: with fewer fields than entries, the loop would index past the end.
    ASSERT_EQ(query.Fields().size(), std::size(expected));
    for (std::size_t index = 0; index < std::size(expected); ++index) {
        const Expected& e = expected[index];
        SCOPED_TRACE(e.Name);
        const Field& field = *query.Fields()[index];
        EXPECT_EQ(field.FieldName(), e.Name);
        EXPECT_EQ(field.DataType(), e.Type) << DataTypeName(field.DataType());
        EXPECT_EQ(field.Size(), e.Size);
        EXPECT_EQ(field.Required(), e.Required);
        EXPECT_EQ(field.RelationName(), e.Relation);
        // An empty Origin means the origin name isn't checked, which applies to CONTA.
        if (e.Origin[0] != '\0') {
            EXPECT_EQ(field.OriginName(), e.Origin);
        }
        // Holds for CONTA too: a value computed by the SQL statement doesn't count as a calculated
        // field.
        EXPECT_FALSE(field.Calculated());
    }
    EXPECT_EQ(query.FieldByName("SALDO").Scale(), 2);
}

TEST_P(DatabaseQueryTest, ValuesOfEveryTypeRoundTripThroughParameters) {
    Connection connection;
    Connect(connection);
    Query insert(connection);
    insert.SQL().Add(
        "insert into PESSOA (CODIGO, NOME, SIGLA, NASCIMENTO, ALTERADO, HORARIO, SALDO, NOTA, ATIVO,");
    insert.SQL().Add(
        "  OBSERVACAO) values (:CODIGO, :NOME, :SIGLA, :NASCIMENTO, :ALTERADO, :HORARIO, :SALDO, :NOTA,");
    insert.SQL().Add("  :ATIVO, :OBSERVACAO)");
    insert.ParamByName("CODIGO").SetAsInteger(60);
    insert.ParamByName("NOME").SetAsString("Gabriela");
    insert.ParamByName("SIGLA").SetAsString("GA");
    insert.ParamByName("NASCIMENTO").SetAsDateTime(DateTime::FromDate(1999, 12, 31));
    insert.ParamByName("ALTERADO").SetAsDateTime(DateTime{2024, 2, 29, 23, 59, 58, 123400});
    insert.ParamByName("HORARIO").SetAsDateTime(DateTime{0, 0, 0, 7, 5, 3});
    insert.ParamByName("SALDO").SetAsFloat(-1234.5);
    insert.ParamByName("NOTA").SetAsFloat(0.1);
    insert.ParamByName("ATIVO").SetAsBoolean(true);
    // The length of 70003 exceeds what 16 bits can hold, so the text can't pass through a single
    // 16-bit length.
    insert.ParamByName("OBSERVACAO").SetAsString(std::string(70000, 'z') + "fim");
    EXPECT_EQ(insert.ExecSQL(), 1);

    Query query(connection);
    query.SQL().Add("select * from PESSOA where CODIGO = 60");
    query.Open();
    struct Expected {
        const char* Field;
        const char* Text;
    };
    // Text follows Brazilian conventions: day before month and a decimal comma. SALDO is filled to
    // its scale of 2, so -1234.5 reads "-1234,50", and SIGLA is padded to five characters. APELIDO
    // was left out of the insert, and its null reads as empty text.
    const Expected expected[] = {
        {"SIGLA", "GA   "},
        {"NASCIMENTO", "31/12/1999"},
        {"ALTERADO", "29/02/2024 23:59:58"},
        {"HORARIO", "07:05:03"},
        {"SALDO", "-1234,50"},
        {"NOTA", "0,1"},
        {"ATIVO", "True"},
        {"APELIDO", ""},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.Field);
        EXPECT_EQ(query.FieldByName(e.Field).AsString(), e.Text);
    }
    // AsString drops the fraction of a second, so it takes this comparison to show that 123400
    // survived.
    EXPECT_EQ(query.FieldByName("ALTERADO").AsDateTime(), (DateTime{2024, 2, 29, 23, 59, 58, 123400}));
    EXPECT_EQ(query.FieldByName("NOTA").AsFloat(), 0.1);
    EXPECT_TRUE(query.FieldByName("APELIDO").IsNull());
    const std::string notes = query.FieldByName("OBSERVACAO").AsString();
    EXPECT_EQ(notes.size(), 70003u);
    // From index 69998 five characters are left: the last two z and then "fim".
    EXPECT_EQ(notes.substr(69998), "zzfim");
}

TEST_P(DatabaseQueryTest, PortugueseTextRoundTripsInEveryKindOfTextColumn) {
    const std::string text = "Ação Coração ÁÉÍÓÚ âêô àç ãõ ü ñ «º»";
    Connection connection;
    Connect(connection);
    Query write(connection);
    write.SQL().Add("insert into TEXTO_UTF8 (ID, NOME, NOTAS) values (1, :TEXTO, :TEXTO)");
    // substr counts bytes, while the column holds 20 characters. The first 20 characters, up to
    // "â", include ten two-byte letters, so they take 20 + 10 = 30 bytes. Editing `text` can make
    // this cut fall inside a letter.
    write.ParamByName("TEXTO").SetAsString(text.substr(0, 20 + 10));
    write.ExecSQL();
    write.SQL().SetText("update PESSOA set NOME = :TEXTO, OBSERVACAO = :TEXTO where CODIGO = 1");
    write.ParamByName("TEXTO").SetAsString(text);
    write.ExecSQL();

    Query read(connection);
    read.SQL().Add(
        "select P.NOME, P.OBSERVACAO, T.NOME as NOME_UTF8, T.NOTAS, char_length(P.NOME) as LETRAS");
    read.SQL().Add("from PESSOA P, TEXTO_UTF8 T where P.CODIGO = 1 and P.NOME = :TEXTO");
    read.ParamByName("TEXTO").SetAsString(text);
    read.Open();
    ASSERT_EQ(read.RecordCount(), 1) << "the text compares equal in the database";
    EXPECT_EQ(read.FieldByName("NOME").AsString(), text);
    EXPECT_EQ(read.FieldByName("OBSERVACAO").AsString(), text);
    EXPECT_EQ(read.FieldByName("NOTAS").AsString(), text.substr(0, 30));
    EXPECT_EQ(read.FieldByName("NOME_UTF8").AsString(), text.substr(0, 30));
    // Counted by the database: 36 characters, although the UTF-8 string is longer in bytes.
    EXPECT_EQ(read.FieldByName("LETRAS").AsInteger(), 36) << "each letter is one character in the database";
    EXPECT_EQ(read.FieldByName("NOME_UTF8").Size(), 20);
}

TEST_P(DatabaseQueryTest, TextOutsideLatin1FailsClearlyAndNothingIsStored) {
    struct Case {
        const char* Name;
        std::string Text;
        const char* Shown;
    };
    const Case cases[] = {
        {"euro sign", "Preço: 10 €", "«€»"},
        {"check mark", "ok ✓", "«✓»"},
        {"emoji", "Olá 🙂", "«🙂»"},
        {"malformed UTF-8", std::string("a\xC3"), "UTF-8"},
    };
    Connection connection;
    Connect(connection);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Query query(connection);
        query.SQL().Add("insert into PESSOA (CODIGO, NOME) values (70, :NOME)");
        query.ParamByName("NOME").SetAsString(c.Text);
        // A try block rather than EXPECT_THROW, because the error's kind and message are checked
        // as well. The message must show the offending character between « and ».
        try {
            query.ExecSQL();
            ADD_FAILURE() << "stored";
        } catch (const EncodingError& error) {
            EXPECT_EQ(error.Kind(), ErrorKind::Encoding);
            EXPECT_NE(std::string(error.what()).find(c.Shown), std::string::npos) << error.what();
        }
        // Puts the text into the statement itself, so the SQL must go through the same conversion
        // check as a parameter value.
        query.SQL().SetText("update PESSOA set NOME = '" + c.Text + "' where CODIGO = 1");
        EXPECT_THROW(query.ExecSQL(), EncodingError) << "in the SQL text too";
    }
    // Still the original five rows and the original name, so neither the inserts nor the updates
    // left anything behind.
    EXPECT_EQ(std::get<std::int64_t>(ReadAsOtherUser(Database(), "select count(*) from PESSOA")), 5);
    EXPECT_EQ(std::get<std::string>(ReadAsOtherUser(Database(), "select NOME from PESSOA where CODIGO = 1")),
              "Bruno");
}

TEST_P(DatabaseQueryTest, StoredProcedureTakesInputsAndReturnsOutputsByName) {
    Connection connection;
    StoredProcedure procedure(Connect(connection));
    procedure.SetProcedureName("novo_codigo");
    procedure.ParamByName("TABELA").SetAsString("PESSOA");
    procedure.ExecProc();
    EXPECT_EQ(procedure.ParamByName("NOVO_CODIGO").AsInteger(), 1);
    EXPECT_EQ(procedure.ParamByName("NOVO_CODIGO").Direction(), ParamDirection::Output);
    // The second call changes just the input and reuses the same object; the output must be
    // replaced, going from 1 to 1002.
    procedure.ParamByName("TABELA").SetAsString("CIDADE");
    procedure.ExecProc();
    EXPECT_EQ(procedure.ParamByName("NOVO_CODIGO").AsInteger(), 1002);
    EXPECT_EQ(procedure.ParamByName("NOVO_CODIGO").AsString(), "1002");

    // Setting an unknown name must not throw, as that would end the test here; the error is due
    // when the procedure is executed.
    procedure.SetProcedureName("NAO_EXISTE");
    EXPECT_THROW(procedure.ExecProc(), DatabaseError);
}

INSTANTIATE_TEST_SUITE_P(Backends, DatabaseQueryTest, ::testing::Values(Backend::Embedded, Backend::Server),
                         BackendName);

}  // namespace
}  // namespace database::testing
