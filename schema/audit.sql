/* What the staff changed, and the accounts' change counters. Loaded after
   outbox.sql; scripts/upgrade-database.sh also loads it into a site
   database made before it existed. */

/* One row per change made by staff, written in the transaction of the
   change itself: who (USUARIO, LOGIN) from which address, when, the kind
   of change, its object and what it changed, as text. Never a password. */
CREATE SEQUENCE GEN_AUDITORIA;

CREATE TABLE AUDITORIA (
  CODIGO   BIGINT        NOT NULL,
  SISTEMA  SMALLINT      NOT NULL,
  EMPRESA  SMALLINT      NOT NULL,
  MOMENTO  TIMESTAMP     NOT NULL,
  USUARIO  INTEGER       NOT NULL,
  LOGIN    VARCHAR(30)   NOT NULL,
  ENDERECO VARCHAR(45),
  TIPO     VARCHAR(30)   NOT NULL,
  OBJETO   VARCHAR(250)  NOT NULL,
  ANTES    BLOB SUB_TYPE TEXT,
  DEPOIS   BLOB SUB_TYPE TEXT,
  CONSTRAINT PK_AUDITORIA PRIMARY KEY (CODIGO)
);

/* The staff page reads the newest entries a page at a time, all of them or
   those of one account or one kind. */
CREATE DESCENDING INDEX IX_AUDITORIA_RECENTES ON AUDITORIA (SISTEMA, EMPRESA, CODIGO);
CREATE DESCENDING INDEX IX_AUDITORIA_CONTA ON AUDITORIA (SISTEMA, EMPRESA, LOGIN, CODIGO);
CREATE DESCENDING INDEX IX_AUDITORIA_TIPO ON AUDITORIA (SISTEMA, EMPRESA, TIPO, CODIGO);

/* Each account's change counter: raised in the transaction of every change
   of the account, of its memberships and of the grants of its groups. An
   open session reads it at each of its requests and loads its permissions
   again when it moved; no row reads as 0. The values come from one
   sequence, so a counter never returns to a value it had. */
CREATE SEQUENCE GEN_USUARIOS_ALTERACOES;

CREATE TABLE USUARIOS_ALTERACOES (
  SISTEMA  SMALLINT NOT NULL,
  EMPRESA  SMALLINT NOT NULL,
  USUARIO  INTEGER  NOT NULL,
  CONTADOR BIGINT   NOT NULL,
  CONSTRAINT PK_USUARIOS_ALTERACOES PRIMARY KEY (SISTEMA, EMPRESA, USUARIO)
);

COMMIT;
