/* Generators and stored procedures. Loaded after tables.sql. */

/* Identifier of each key-drawing transaction. */
CREATE SEQUENCE ID_TRANSACAO;

/* One counter per key name. Generators are outside transaction control, so
   a value is never handed out twice, even when the caller rolls back or
   many sessions draw at the same moment. seed.sql moves them past the keys
   it uses. */
CREATE SEQUENCE GEN_CHAVE_USUARIOS;
CREATE SEQUENCE GEN_CHAVE_GRUPOS;
CREATE SEQUENCE GEN_CHAVE_PRODUTOS;

CREATE EXCEPTION CERT_CONTADOR_DESCONHECIDO
  'Contador de chaves desconhecido: @1';

COMMIT;

SET TERM ^ ;

/* A new key for the counter NOME_TABELA (USUARIOS, GRUPOS or PRODUTOS, in
   any letter case). An unknown name raises CERT_CONTADOR_DESCONHECIDO.
   The name only picks one of the fixed generators: it never becomes SQL. */
CREATE PROCEDURE CERT_SP_GERA_CHAVE (NOME_TABELA VARCHAR(30))
RETURNS (NOVO_CODIGO INTEGER)
AS
DECLARE VARIABLE NOME VARCHAR(30);
BEGIN
  NOME = UPPER(TRIM(NOME_TABELA));
  IF (NOME = 'USUARIOS') THEN
    NOVO_CODIGO = GEN_ID(GEN_CHAVE_USUARIOS, 1);
  ELSE IF (NOME = 'GRUPOS') THEN
    NOVO_CODIGO = GEN_ID(GEN_CHAVE_GRUPOS, 1);
  ELSE IF (NOME = 'PRODUTOS') THEN
    NOVO_CODIGO = GEN_ID(GEN_CHAVE_PRODUTOS, 1);
  ELSE
    EXCEPTION CERT_CONTADOR_DESCONHECIDO USING (COALESCE(NOME_TABELA, '<NULL>'));
END^

/* Gives product PROD1 one unanswered row per requirement it lacks, so it
   can be called again after requirements are added without duplicating
   the rows it already has. */
CREATE PROCEDURE GERA_QUESTIONARIO (PROD1 INTEGER)
AS
DECLARE VARIABLE QUESTAO INTEGER;
BEGIN
  FOR SELECT Q.CODIGO
        FROM CERT_QUESTIONARIO Q
       WHERE NOT EXISTS (SELECT 1
                           FROM CERT_QUEST_PRODUTOS QP
                          WHERE QP.PRODUTO = :PROD1
                            AND QP.QUESTAO = Q.CODIGO)
       ORDER BY Q.CODIGO
        INTO :QUESTAO
  DO
  BEGIN
    INSERT INTO CERT_QUEST_PRODUTOS (PRODUTO, QUESTAO, RESPOSTA)
    VALUES (:PROD1, :QUESTAO, NULL);
    /* Another session created the same row first: the goal is reached. */
    WHEN GDSCODE UNIQUE_KEY_VIOLATION DO
    BEGIN
    END
  END
END^

SET TERM ; ^

COMMIT;
