/* Initial data: system 6, company 1. Loaded after procedures.sql on a
   connection with character set UTF8 (this file is UTF-8; the server
   stores the texts as ISO 8859-1). */

/* Permission codes: each is the Tag of the menu button it unlocks. */
INSERT INTO PERMISSOES (CODIGO, SISTEMA, DESCRICAO) VALUES (8, 6, 'Administração de grupos e permissões');
INSERT INTO PERMISSOES (CODIGO, SISTEMA, DESCRICAO) VALUES (9, 6, 'Administração de usuários');
INSERT INTO PERMISSOES (CODIGO, SISTEMA, DESCRICAO) VALUES (10, 6, 'Manutenção do próprio cadastro');
INSERT INTO PERMISSOES (CODIGO, SISTEMA, DESCRICAO) VALUES (11, 6, 'Cadastro de produtos');
INSERT INTO PERMISSOES (CODIGO, SISTEMA, DESCRICAO) VALUES (12, 6, 'Declaração de conformidade');

INSERT INTO VERSAO_PERMISSAO (VERSAO, SISTEMA, PERMISSAO) VALUES (1, 6, 8);
INSERT INTO VERSAO_PERMISSAO (VERSAO, SISTEMA, PERMISSAO) VALUES (1, 6, 9);
INSERT INTO VERSAO_PERMISSAO (VERSAO, SISTEMA, PERMISSAO) VALUES (1, 6, 10);
INSERT INTO VERSAO_PERMISSAO (VERSAO, SISTEMA, PERMISSAO) VALUES (1, 6, 11);
INSERT INTO VERSAO_PERMISSAO (VERSAO, SISTEMA, PERMISSAO) VALUES (1, 6, 12);

/* Groups 1 to 3 are given by the registrations; 4 is the secretariat. */
INSERT INTO GRUPOS (SISTEMA, EMPRESA, CODIGO, DESCRICAO) VALUES (6, 1, 1, 'Empresas');
INSERT INTO GRUPOS (SISTEMA, EMPRESA, CODIGO, DESCRICAO) VALUES (6, 1, 2, 'Auditores');
INSERT INTO GRUPOS (SISTEMA, EMPRESA, CODIGO, DESCRICAO) VALUES (6, 1, 3, 'Consultores');
INSERT INTO GRUPOS (SISTEMA, EMPRESA, CODIGO, DESCRICAO) VALUES (6, 1, 4, 'Secretaria');

INSERT INTO GRUPOS_PERMISSAO (SISTEMA, GRUPO, PERMISSAO, EMPRESA) VALUES (6, 1, 10, 1);
INSERT INTO GRUPOS_PERMISSAO (SISTEMA, GRUPO, PERMISSAO, EMPRESA) VALUES (6, 1, 11, 1);
INSERT INTO GRUPOS_PERMISSAO (SISTEMA, GRUPO, PERMISSAO, EMPRESA) VALUES (6, 1, 12, 1);
INSERT INTO GRUPOS_PERMISSAO (SISTEMA, GRUPO, PERMISSAO, EMPRESA) VALUES (6, 2, 10, 1);
INSERT INTO GRUPOS_PERMISSAO (SISTEMA, GRUPO, PERMISSAO, EMPRESA) VALUES (6, 3, 10, 1);
INSERT INTO GRUPOS_PERMISSAO (SISTEMA, GRUPO, PERMISSAO, EMPRESA) VALUES (6, 4, 8, 1);
INSERT INTO GRUPOS_PERMISSAO (SISTEMA, GRUPO, PERMISSAO, EMPRESA) VALUES (6, 4, 9, 1);
INSERT INTO GRUPOS_PERMISSAO (SISTEMA, GRUPO, PERMISSAO, EMPRESA) VALUES (6, 4, 11, 1);

/* The staff account. Its password is set when the database is created;
   until then it holds a random value nobody knows, so loading this file
   alone never leaves a known password behind. */
INSERT INTO USUARIOS (SISTEMA, EMPRESA, CODIGO, NOME, LOGIN, SENHA, EMPRESAPADRAO, TIPO)
VALUES (6, 1, 1, 'Administrador', 'ADMIN',
        SUBSTRING(REPLACE(UUID_TO_CHAR(GEN_UUID()), '-', '') FROM 1 FOR 10), 0, 'U');
INSERT INTO USUARIOS_GRUPO (USUARIO, GRUPO, SISTEMA, EMPRESA) VALUES (1, 4, 6, 1);

/* The requirements. OBRIGATORIO '1': required at every level; NGS2 '1':
   required at level NGS 2 only; neither: recommended. */
INSERT INTO CERT_QUESTIONARIO (CODIGO, REQUISITO, OBRIGATORIO, NGS2) VALUES (1,
  'Identificação e autenticação: cada usuário tem identificação única e informa sua senha antes de qualquer acesso ao registro de saúde', '1', '0');
INSERT INTO CERT_QUESTIONARIO (CODIGO, REQUISITO, OBRIGATORIO, NGS2) VALUES (2,
  'Identificação e autenticação: as senhas são guardadas apenas como resumo criptográfico com sal, nunca em texto legível', '1', '0');
INSERT INTO CERT_QUESTIONARIO (CODIGO, REQUISITO, OBRIGATORIO, NGS2) VALUES (3,
  'Identificação e autenticação: a sessão é encerrada após um período de inatividade configurável', '1', '0');
INSERT INTO CERT_QUESTIONARIO (CODIGO, REQUISITO, OBRIGATORIO, NGS2) VALUES (4,
  'Identificação e autenticação: a conta é bloqueada após um número configurável de tentativas de acesso malsucedidas', '0', '0');
INSERT INTO CERT_QUESTIONARIO (CODIGO, REQUISITO, OBRIGATORIO, NGS2) VALUES (5,
  'Identificação e autenticação: autenticação do usuário por certificado digital guardado em cartão ou token criptográfico', '0', '1');
INSERT INTO CERT_QUESTIONARIO (CODIGO, REQUISITO, OBRIGATORIO, NGS2) VALUES (6,
  'Controle de acesso: as permissões são concedidas por perfis e cada usuário vê e executa apenas o que o seu perfil permite', '1', '0');
INSERT INTO CERT_QUESTIONARIO (CODIGO, REQUISITO, OBRIGATORIO, NGS2) VALUES (7,
  'Controle de acesso: somente usuários autorizados criam, alteram ou desativam contas e perfis de acesso', '1', '0');
INSERT INTO CERT_QUESTIONARIO (CODIGO, REQUISITO, OBRIGATORIO, NGS2) VALUES (8,
  'Trilha de auditoria: cada inclusão, consulta, alteração e exclusão de dado clínico é registrada com usuário, data e hora', '1', '0');
INSERT INTO CERT_QUESTIONARIO (CODIGO, REQUISITO, OBRIGATORIO, NGS2) VALUES (9,
  'Trilha de auditoria: os registros de auditoria não podem ser alterados nem excluídos por nenhum usuário, nem pelo administrador', '0', '1');
INSERT INTO CERT_QUESTIONARIO (CODIGO, REQUISITO, OBRIGATORIO, NGS2) VALUES (10,
  'Assinatura digital: os documentos clínicos são assinados com certificado digital de pessoa física emitido por autoridade certificadora credenciada', '1', '1');
INSERT INTO CERT_QUESTIONARIO (CODIGO, REQUISITO, OBRIGATORIO, NGS2) VALUES (11,
  'Assinatura digital: os documentos assinados recebem carimbo de tempo de fonte confiável', '0', '1');
INSERT INTO CERT_QUESTIONARIO (CODIGO, REQUISITO, OBRIGATORIO, NGS2) VALUES (12,
  'Cópia de segurança: há rotina documentada de cópia de segurança e de restauração de todos os dados', '1', '0');
INSERT INTO CERT_QUESTIONARIO (CODIGO, REQUISITO, OBRIGATORIO, NGS2) VALUES (13,
  'Cópia de segurança: as cópias são cifradas e sua integridade é verificada na restauração', '0', '1');
INSERT INTO CERT_QUESTIONARIO (CODIGO, REQUISITO, OBRIGATORIO, NGS2) VALUES (14,
  'Privacidade: os dados de identificação do paciente são mostrados apenas aos profissionais envolvidos no seu atendimento', '1', '0');
INSERT INTO CERT_QUESTIONARIO (CODIGO, REQUISITO, OBRIGATORIO, NGS2) VALUES (15,
  'Privacidade: os dados trafegam cifrados entre estações, servidores e outros sistemas', '1', '0');
INSERT INTO CERT_QUESTIONARIO (CODIGO, REQUISITO, OBRIGATORIO, NGS2) VALUES (16,
  'Privacidade: o consentimento do paciente para o compartilhamento dos seus dados fica registrado', '0', '0');
INSERT INTO CERT_QUESTIONARIO (CODIGO, REQUISITO, OBRIGATORIO, NGS2) VALUES (17,
  'Integridade dos dados: um registro clínico finalizado não é alterado; uma correção gera nova versão e preserva a anterior', '1', '0');
INSERT INTO CERT_QUESTIONARIO (CODIGO, REQUISITO, OBRIGATORIO, NGS2) VALUES (18,
  'Conteúdo: o registro é estruturado e identifica paciente, profissional, estabelecimento, data e hora de cada anotação', '1', '0');
INSERT INTO CERT_QUESTIONARIO (CODIGO, REQUISITO, OBRIGATORIO, NGS2) VALUES (19,
  'Conteúdo: diagnósticos e procedimentos são codificados com terminologias e classificações padronizadas, como a CID-10', '0', '0');
INSERT INTO CERT_QUESTIONARIO (CODIGO, REQUISITO, OBRIGATORIO, NGS2) VALUES (20,
  'Funcionalidade: prescrições e documentos clínicos são impressos com a identificação do profissional responsável', '0', '0');
INSERT INTO CERT_QUESTIONARIO (CODIGO, REQUISITO, OBRIGATORIO, NGS2) VALUES (21,
  'Funcionalidade: o registro de um paciente pode ser exportado em formato aberto e documentado, para a continuidade do atendimento', '0', '0');

COMMIT;

/* Move each key counter past the highest key used above, so the first key
   drawn never collides with a seeded row. */
SET TERM ^ ;
EXECUTE BLOCK AS
DECLARE VARIABLE MAIOR INTEGER;
BEGIN
  SELECT COALESCE(MAX(CODIGO), 0) FROM USUARIOS INTO :MAIOR;
  IF (MAIOR > GEN_ID(GEN_CHAVE_USUARIOS, 0)) THEN
    MAIOR = GEN_ID(GEN_CHAVE_USUARIOS, MAIOR - GEN_ID(GEN_CHAVE_USUARIOS, 0));
  SELECT COALESCE(MAX(CODIGO), 0) FROM GRUPOS INTO :MAIOR;
  IF (MAIOR > GEN_ID(GEN_CHAVE_GRUPOS, 0)) THEN
    MAIOR = GEN_ID(GEN_CHAVE_GRUPOS, MAIOR - GEN_ID(GEN_CHAVE_GRUPOS, 0));
  SELECT COALESCE(MAX(CODIGO), 0) FROM CERT_PRODUTOS INTO :MAIOR;
  IF (MAIOR > GEN_ID(GEN_CHAVE_PRODUTOS, 0)) THEN
    MAIOR = GEN_ID(GEN_CHAVE_PRODUTOS, MAIOR - GEN_ID(GEN_CHAVE_PRODUTOS, 0));
END^
SET TERM ; ^

COMMIT;
