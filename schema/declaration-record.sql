/* Brings the declarations' table of a database made before the record held
   the company's and the product's columns up to date: adds them, and fills
   the records already there from the company's and the product's rows as
   they are now, once (COMPLETADA_EM says when). Their fingerprint stays the
   one made at the conclusion, over what they held then. Run by
   scripts/upgrade-database.sh when the columns are missing. */

ALTER TABLE CERT_DECLARACOES
  ADD RAZAO_SOCIAL    VARCHAR(50),
  ADD CNPJ            CHAR(18),
  ADD CIDADE          VARCHAR(25),
  ADD UF              CHAR(2),
  ADD NOME            VARCHAR(120),
  ADD VERSAO          VARCHAR(30),
  ADD AMBIENTE        VARCHAR(20),
  ADD PUBLICACAO      CHAR(1),
  ADD DATA_PUBLICACAO TIMESTAMP,
  ADD COMPLETADA_EM   TIMESTAMP;

COMMIT;

UPDATE CERT_DECLARACOES D SET
  RAZAO_SOCIAL = (SELECT E.RAZAO_SOCIAL FROM CERT_PRODUTOS P JOIN CERT_EMPRESAS E ON E.CODIGO = P.EMPRESA
                   WHERE P.CODIGO = D.PRODUTO),
  CNPJ = (SELECT E.CNPJ FROM CERT_PRODUTOS P JOIN CERT_EMPRESAS E ON E.CODIGO = P.EMPRESA
           WHERE P.CODIGO = D.PRODUTO),
  CIDADE = (SELECT E.CIDADE FROM CERT_PRODUTOS P JOIN CERT_EMPRESAS E ON E.CODIGO = P.EMPRESA
             WHERE P.CODIGO = D.PRODUTO),
  UF = (SELECT E.UF FROM CERT_PRODUTOS P JOIN CERT_EMPRESAS E ON E.CODIGO = P.EMPRESA
         WHERE P.CODIGO = D.PRODUTO),
  NOME = (SELECT P.NOME FROM CERT_PRODUTOS P WHERE P.CODIGO = D.PRODUTO),
  VERSAO = (SELECT P.VERSAO FROM CERT_PRODUTOS P WHERE P.CODIGO = D.PRODUTO),
  AMBIENTE = (SELECT P.AMBIENTE FROM CERT_PRODUTOS P WHERE P.CODIGO = D.PRODUTO),
  COMPLETADA_EM = CURRENT_TIMESTAMP;

COMMIT;
