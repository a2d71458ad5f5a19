/* Mails sent in the background. Loaded after declarations.sql;
   scripts/run-site.sh also loads it into a site database made before it
   existed. A row goes when its mail is sent; one that could not be sent
   within a day stays with SITUACAO 'F' and its last error. */

CREATE SEQUENCE GEN_FILA_EMAIL;

CREATE TABLE FILA_EMAIL (
  CODIGO             BIGINT        NOT NULL,
  CRIADO             TIMESTAMP     NOT NULL,
  PROXIMA_TENTATIVA  TIMESTAMP     NOT NULL,
  TENTATIVAS         INTEGER       DEFAULT 0 NOT NULL,
  SITUACAO           CHAR(1)       DEFAULT 'P' NOT NULL,
  FORMATO            VARCHAR(10)   NOT NULL,
  NOME_REMETENTE     VARCHAR(100)  NOT NULL,
  NOME_DESTINATARIO  VARCHAR(100),
  EMAIL_DESTINATARIO VARCHAR(100)  NOT NULL,
  COPIAS             VARCHAR(500),
  ASSUNTO            VARCHAR(200)  NOT NULL,
  CORPO              BLOB SUB_TYPE TEXT,
  ULTIMO_ERRO        VARCHAR(500),
  CONSTRAINT PK_FILA_EMAIL PRIMARY KEY (CODIGO),
  CONSTRAINT CK_FILA_EMAIL_SITUACAO CHECK (SITUACAO IN ('P', 'F'))
);

/* The worker reads the pending rows by when they are due. */
CREATE INDEX IX_FILA_EMAIL_PENDENTES ON FILA_EMAIL (SITUACAO, PROXIMA_TENTATIVA);

COMMIT;
