/* Failed log-ins per account, so that every host on this database slows
   the guessing of one account alike. Loaded after outbox.sql;
   scripts/upgrade-database.sh also loads it into a site database made
   before it existed. A row is written by the log-in's own transaction
   (which holds it while the password is checked) and goes when the
   account logs in. */

CREATE TABLE FALHAS_LOGIN (
  SISTEMA  SMALLINT   NOT NULL,
  EMPRESA  SMALLINT   NOT NULL,
  USUARIO  INTEGER    NOT NULL,
  FALHAS   INTEGER    NOT NULL,
  ULTIMA   TIMESTAMP  NOT NULL,
  CONSTRAINT PK_FALHAS_LOGIN PRIMARY KEY (SISTEMA, EMPRESA, USUARIO)
);

COMMIT;
