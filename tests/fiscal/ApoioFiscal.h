// A test installation with the fiscal settings of a company: person 1 (emitter, Goiás), the
// configuration rows of NF-e, purchase NF-e and NFC-e, and the module prepared on it.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "fiscal/DataOperacao.h"
#include "support/AmbienteDados.h"

namespace tolvik::teste {

// Reads a fixture byte for byte, since binary mode keeps CRLF and UTF-8 as stored. A file that
// can't be opened gives an empty string.
inline std::string DadosFiscais(const std::string& nome) {
  std::ifstream f(std::filesystem::path(TOLVIK_SOURCE_DIR) / "tests" / "fiscal" / "dados" / nome, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// These are shared by the fiscal tests. kNomeEmpresa is also written into PESSOAS as person 1's
// XNOME.
inline constexpr const char* kChave55 = "52261211222333000181550010000123451876543216";
inline constexpr const char* kChave65 = "52261211222333000181650020000007771135724681";
inline constexpr const char* kNomeEmpresa = "Comércio de Ferragens Ipê Amarelo Ltda";

// op is declared after amb, so it is destroyed first, while the connections it was prepared on
// still exist.
struct AmbienteFiscal {
  AmbienteDados amb;
  std::unique_ptr<TDataOperacao> op;

  // `configura`: insert the configuration rows (false: only the company).
  explicit AmbienteFiscal(bool configura = true, const std::string& extraIni = "") {
    // The config file has to be written before Conecta. extraIni goes after the [EXECUCAO] entry,
    // so callers can append further sections.
    amb.EscreveConfig("[EXECUCAO]\r\nPastaUsuarioDocumentos=" + (amb.inst.raiz() / "Docs").string() + "\r\n" + extraIni);
    amb.Conecta();
    // Both cities are inserted so that person 1's CMUN 5208707 refers to an existing row.
    amb.Sql("INSERT INTO CIDADES (CMUN, XMUN, CUF, UF) VALUES (5208707, 'Goiânia', 52, 'GO')");
    amb.Sql("INSERT INTO CIDADES (CMUN, XMUN, CUF, UF) VALUES (3550308, 'São Paulo', 35, 'SP')");
    amb.Sql("INSERT INTO PESSOAS (ID_PESSOA, XNOME, CNPJCPF, CMUN) VALUES (1, '" + std::string(kNomeEmpresa) +
            "', '11.222.333/0001-81', 5208707)");
    amb.Sql("INSERT INTO EMITENTES (ID_PESSOA, ATIVO) VALUES (1, 1)");
    if (configura) {
      amb.Sql("INSERT INTO SYSTEM_CONFIG_NFE (ID_CONFIGNFE, WS_AMBIENTE, GERAL_TIPO_EMISSAO) VALUES (1, 2, 1)");
      amb.Sql("INSERT INTO SYSTEM_CONFIG_NFCOMPRA (ID_CONFIGNFC, ULTIMO_NSU, MAX_CONSULTAS) VALUES (1, NULL, 20)");
      amb.Sql("INSERT INTO CONFIG_NFCE (ID_CONFIGNFCE, IDCSC, CSC, AMBIENTE) VALUES (1, '000001', 'CSC-SEGREDO-123', '2')");
    }
    // The module is prepared last, after every row above is in place.
    op = std::make_unique<TDataOperacao>();
    op->PreparaModulo(amb.Conexoes());
  }

  std::string Log() const { return amb.Log(); }
};

}  // namespace tolvik::teste
