// Every key of Config.ini that the program reads, in one table {section, key, default, secret}.
// The code reads Config.ini only through these functions, so a key outside the table cannot be
// read (the database sections' driver keys aside, see SecaoConfig); README.md's table mirrors this one (a test compares them). A value read from a
// secret key is registered with the log (RegistraSegredo) before it is returned, so it is masked
// in every log line from then on, wherever it turns up.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvik {

enum TChaveIni : int {
  // [DADOS] and [XML]: the connection of each database.
  chDadosDatabase,
  chDadosUserName,
  chDadosPassword,
  chDadosPort,
  chDadosCharacterSet,
  chDadosServerCharSet,
  chXmlDatabase,
  chXmlUserName,
  chXmlPassword,
  chXmlPort,
  chXmlCharacterSet,
  chXmlServerCharSet,
  chTempoVerificacao,
  chTempoExecucao,
  chLogAtivo,
  chEquipamento,
  chPastaUsuarioDocumentos,
  chPastaUsuarioDownloads,
  chPastaRede,
  chInstalador,
  chWebUrlBase,
  chWebToken,
  chWebChave,
  chWebUrlDownload,
  chWebLimiteDownloadMB,
  // [WHATSAPP]: the gateway.
  chWhatsappUrlBase,
  chWhatsappLimiteArquivoMB,
  chWhatsappPastasArquivos,
  // [ONE]: the ONE database.
  chOneDatabase,
  chOneUserName,
  chOnePassword,
  // [EMAIL] and [EMAIL_PADRAO]: mail.
  chEmailArquivoCA,
  chEmailPadraoHost,
  chEmailPadraoPorta,
  chEmailPadraoUsuario,
  chEmailPadraoSenha,
  chEmailPadraoRemetente,
  // [DFE]: the national DFe distribution service.
  chDfeUrlProducao,
  chDfeUrlHomologacao,
  chDfeArquivoCA,
  chDfePastaCertificados,
  // [BACKUP] and [CENTRAL]: database backups and the central data service.
  chBackupTempoLimiteMinutos,
  chBackupCompactador,
  chBackupVerifica,
  chCentralUrl,
  chCentralPorta,
  chCentralUsuario,
  chCentralSenha,
  // [SERVICO_ARQUIVO] TodosOsTipos: the timer runs every task type, not only the file tasks.
  chServicoTodosOsTipos,
};

struct TChaveConfig {
  TChaveIni Id;
  std::string_view Secao;
  std::string_view Chave;
  // Applied by ValorConfig/InteiroConfig when the key is missing or blank; "" when there is none
  // or when the reader computes it (the database file, the database password).
  std::string_view Padrao;
  bool Secreta;  // the value never reaches the log in the clear
};

// The table, in the order of TChaveIni.
std::span<const TChaveConfig> ChavesConfig();
const TChaveConfig& ChaveConfig(TChaveIni FChave);

// The value as written in Config.ini; empty when the file, the section or the key is missing.
std::string ParametroConfig(TChaveIni FChave);
// The same; a missing key is written with FGravar (only when the file exists).
std::string ParametroConfig(TChaveIni FChave, const std::string& FGravar);
// The value, or the table's default when it is missing or blank.
std::string ValorConfig(TChaveIni FChave);
// The value as an integer; the table's default when missing, blank or not a number.
std::int64_t InteiroConfig(TChaveIni FChave);
// The table's default as an integer (0 when it has none).
std::int64_t InteiroPadraoConfig(TChaveIni FChave);

// Every key of a section of the table (ignoring case), in file order, spelled as in the file,
// values as read; nothing for a section outside the table. The database sections are handed whole
// to the first access path's connection, so they may hold driver keys beyond the table's.
std::vector<std::pair<std::string, std::string>> SecaoConfig(std::string_view FSecao);

}  // namespace tolvik
