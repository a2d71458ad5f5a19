/* Declarations: their numbers and what each declared. Loaded after
   procedures.sql; scripts/run-site.sh also loads it into a site database made
   before it existed. */

/* One sequence of declaration numbers over all products. */
CREATE SEQUENCE GEN_NUM_DECLARACAO;

/* The highest declaration number without reading every product. */
CREATE DESCENDING INDEX IX_CERT_PRODUTOS_NUM_DECLARACAO ON CERT_PRODUTOS (NUM_DECLARACAO);

/* A declaration as it was concluded, written with the product's status in
   one transaction: everything the public sees of it (the company, the
   product, the level, the date, the number and code, each requirement's
   text and answer). The printed declaration, the public list and the public
   verification read it, so a later change of the product or its answers
   never changes what was declared. RESPOSTAS holds one line per requirement
   (code, answer, mandatory, NGS 2, text, tab-separated); IMPRESSAO is the
   SHA-256 of the whole record, in hexadecimal. PUBLICACAO is what the
   secretariat last did with its publication: NULL not reviewed yet, '1'
   authorised, '0' withdrawn, at DATA_PUBLICACAO. COMPLETADA_EM marks a
   record made before the company's and product's columns existed: they were
   filled from the rows of that moment, and its fingerprint covers only what
   it held before (schema/declaration-record.sql). */
CREATE TABLE CERT_DECLARACOES (
  NUM_DECLARACAO  INTEGER      NOT NULL,
  PRODUTO         INTEGER      NOT NULL,
  AUTENTICACAO    VARCHAR(40)  NOT NULL,
  DATA_DECLARACAO TIMESTAMP    NOT NULL,
  NGS             CHAR(1),
  RESPOSTAS       BLOB SUB_TYPE TEXT,
  IMPRESSAO       CHAR(64)     NOT NULL,
  RAZAO_SOCIAL    VARCHAR(50),
  CNPJ            CHAR(18),
  CIDADE          VARCHAR(25),
  UF              CHAR(2),
  NOME            VARCHAR(120),
  VERSAO          VARCHAR(30),
  AMBIENTE        VARCHAR(20),
  PUBLICACAO      CHAR(1),
  DATA_PUBLICACAO TIMESTAMP,
  COMPLETADA_EM   TIMESTAMP,
  CONSTRAINT PK_CERT_DECLARACOES PRIMARY KEY (NUM_DECLARACAO)
);

CREATE INDEX IX_CERT_DECLARACOES_PRODUTO ON CERT_DECLARACOES (PRODUTO);
-- The public list, a page at a time in its order.
CREATE INDEX IX_CERT_DECLARACOES_LISTA ON CERT_DECLARACOES (RAZAO_SOCIAL, NOME, NUM_DECLARACAO);

COMMIT;

SET TERM ^ ;

/* The next declaration number: the highest stored plus one, or more when
   another session drew that one meanwhile. Every number comes from one
   generator step, so no two callers ever get the same, however many
   conclude at once and whatever becomes of their transactions. */
CREATE PROCEDURE CERT_SP_NUM_DECLARACAO
RETURNS (NUMERO INTEGER)
AS
DECLARE VARIABLE MAIOR INTEGER;
BEGIN
  SELECT COALESCE(MAX(NUM_DECLARACAO), 0) FROM CERT_PRODUTOS INTO :MAIOR;
  NUMERO = GEN_ID(GEN_NUM_DECLARACAO, 1);
  IF (NUMERO <= MAIOR) THEN
    NUMERO = GEN_ID(GEN_NUM_DECLARACAO, MAIOR + 1 - NUMERO);
  SUSPEND;
END^

SET TERM ; ^

COMMIT;
