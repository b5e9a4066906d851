/*
 * Tests the JSON data-object layer, where a type lists its fields in Campos() as name and pointer
 * pairs. AsJson() with no argument writes those fields in that order, and AsJson(text) reads them
 * back. Member names come from field names through NomeMembroJson, and reading matches them
 * without regard to case and skips members it does not know. The file also covers ISO 8601 date
 * parsing, how malformed or non-object input is handled, the encrypted content carried by TApiWeb,
 * and the exact text of the command envelope.
 */
#include <gtest/gtest.h>

#include "host/Texto.h"
#include "support/Instalacao.h"
#include "web/ApiWeb.h"
#include "web/DataClientTolvikID.h"

namespace tolvik::web {
namespace {

// A data object with one field of every kind.
class TTudo : public TJsonDTO {
 public:
  std::string FNome;
  std::int32_t FQuantidade = 0;
  std::int64_t FGrande = 0;
  double FValor = 0;
  bool FAtivo = false;
  TDateTime FQuando = DataHoraZero;
  // Registered through CampoEnum, so it travels as the enumerator's name, such as
  // "cmdAtualizaSistema", and not as a number.
  TApiWeb::TComando FComando = TApiWeb::cmdNenhum;
  // Passed as a TJsonDTO pointer so a nested JSON object is read into the response's own fields,
  // here "Codigo" and "IdwRequisicao".
  TConteudoResposta FResposta;
  // Receives a top-level JSON array whole, as ListaVaiParaItems checks.
  nlohmann::json FItems;

 protected:
  // The order of this list is the order in which members are written.
  std::vector<TCampo> Campos() override {
    return {{"FNome", &FNome},     {"FQuantidade", &FQuantidade}, {"FGrande", &FGrande},
            {"FValor", &FValor},   {"FAtivo", &FAtivo},           {"FQuando", &FQuando},
            {"FComando", CampoEnum(FComando)}, {"FResposta", static_cast<TJsonDTO*>(&FResposta)},
            {"FItems", &FItems}};
  }
};

TEST(JsonDTO, NomeDoMembro) {
  // The rule shown is: drop the leading F and lowercase only the next character, so "FURL" gives
  // "uRL" and a bare "F" gives "".
  const std::pair<const char*, const char*> casos[] = {
      {"FArquivo", "arquivo"}, {"FURL", "uRL"}, {"FIdwRequisicao", "idwRequisicao"}, {"FCNPJ", "cNPJ"},
      {"FHashSHA256", "hashSHA256"}, {"F", ""}};
  for (const auto& [campo, membro] : casos) EXPECT_EQ(NomeMembroJson(campo), membro) << campo;
}

TEST(JsonDTO, EscreveNaOrdemDosCamposComTextosVazios) {
  TConteudoAtualizaSistema c;
  c.FArquivo = "vBrn.exe";
  // Empty text fields are still written, and FHashSHA256 never appears in the output.
  EXPECT_EQ(c.AsJson(), R"({"arquivo":"vBrn.exe","versao":"","uRL":""})");
  // The hash of an answer is read but never written back.
  c.AsJson(R"({"arquivo":"vBrn.exe","versao":"1.0.0.2","uRL":"http://h/x.zip","HashSHA256":"AB12"})");
  // "HashSHA256" in the input still fills FHashSHA256 even though the written name would be
  // "hashSHA256".
  EXPECT_EQ(c.FHashSHA256, "AB12");
  EXPECT_EQ(c.AsJson(), R"({"arquivo":"vBrn.exe","versao":"1.0.0.2","uRL":"http://h/x.zip"})");

  TApiWeb api;
  api.FComando = TApiWeb::cmdAtualizaSistema;
  // Checked after parsing rather than as text; members at their defaults still appear, including
  // the nested conteudoResposta object.
  auto j = nlohmann::json::parse(api.AsJson());
  EXPECT_EQ(j["api"], "apiTolvikWeb");
  EXPECT_EQ(j["status"], "wesNenhum");
  EXPECT_EQ(j["comando"], "cmdAtualizaSistema");
  EXPECT_EQ(j["conteudoResposta"]["codigo"], "");
  EXPECT_EQ(j["idwRequisicao"], 0);
}

TEST(JsonDTO, LeMembrosSemDiferencaDeCaixaEIgnoraDesconhecidos) {
  TTudo t;
  // 9007199254740993 is 2^53+1, which a double cannot hold, so FGrande only matches if the integer
  // is read exactly; "desconhecido" must be skipped.
  t.AsJson(R"({"NOME":"Ação","quantidade":42,"Grande":9007199254740993,"valor":1.5,"ativo":true,
              "comando":"cmdAtualizaSistema","resposta":{"Codigo":"006","IdwRequisicao":7},
              "quando":"2024-01-31T15:04:05.123Z","desconhecido":{"x":1}})");
  EXPECT_EQ(t.FNome, "Ação");
  EXPECT_EQ(t.FQuantidade, 42);
  EXPECT_EQ(t.FGrande, 9007199254740993LL);
  EXPECT_DOUBLE_EQ(t.FValor, 1.5);
  EXPECT_TRUE(t.FAtivo);
  EXPECT_EQ(t.FComando, TApiWeb::cmdAtualizaSistema);
  EXPECT_EQ(t.FResposta.Codigo(), "006");
  EXPECT_EQ(t.FResposta.IdwRequisicao(), 7);
  // Written back in UTC, read back as the same local instant.
  EXPECT_EQ(DataHoraIso8601Utc(t.FQuando), "2024-01-31T15:04:05.123Z");
  TTudo u;
  // Round trip: the output of t read into u must write the same text again.
  u.AsJson(t.AsJson());
  EXPECT_EQ(u.FQuando, t.FQuando);
  EXPECT_EQ(u.AsJson(), t.AsJson());
  // Other zone forms name the same instant; no zone is local time.
  EXPECT_EQ(LeDataHoraIso8601("2024-01-31T12:04:05.123-03:00"), t.FQuando);
  EXPECT_EQ(LeDataHoraIso8601("2024-01-31T18:04:05.123+0300"), t.FQuando);
  EXPECT_EQ(LeDataHoraIso8601("2024-01-31T15:04:05"), MontaDataHora(2024, 1, 31, 15, 4, 5));
  // Month 13, hour 25, a stray character after the seconds and day-first order are all rejected.
  for (const char* ruim : {"", "2024-13-01", "2024-01-31T25:00", "2024-01-31T15:04:05X", "31/01/2024"})
    EXPECT_FALSE(LeDataHoraIso8601(ruim)) << ruim;
}

TEST(JsonDTO, ValoresDeOutroTipoNoCampo) {
  TConteudoResposta r;
  // A number where text is expected keeps its text; a numeric text fills an integer field; an
  // integer out of range or a non-numeric text leaves the field as it was.
  r.AsJson(R"({"Codigo": 6, "Mensagem": null, "Conteudo": {"a": 1}, "IdwRequisicao": "15"})");
  EXPECT_EQ(r.Codigo(), "6");
  EXPECT_EQ(r.Mensagem(), "");
  EXPECT_EQ(r.Conteudo(), R"({"a":1})");
  EXPECT_EQ(r.IdwRequisicao(), 15);
  // 4294967296 is 2^32, which fits neither a 32-bit signed nor unsigned integer, so the earlier 15
  // remains.
  r.AsJson(R"({"IdwRequisicao": 4294967296})");
  EXPECT_EQ(r.IdwRequisicao(), 15);
  r.AsJson(R"({"IdwRequisicao": "x"})");
  EXPECT_EQ(r.IdwRequisicao(), 15);
}

TEST(JsonDTO, TextosQueNaoMudamOObjetoEValoresQueNaoSaoObjeto) {
  // 200000 nested brackets: reading must finish without an exception and leave the object
  // untouched.
  const std::string fundo = "{\"Codigo\":" + std::string(200000, '[') + std::string(200000, ']') + "}";
  for (const std::string& texto : {std::string(""), std::string("   "), std::string("{não é json"), std::string("null"),
                                   std::string("{\"Codigo\": \"006\"} lixo"), fundo}) {
    TConteudoResposta r;
    r.FCodigo = "antes";
    EXPECT_NO_THROW(r.AsJson(texto)) << texto.substr(0, 40);
    EXPECT_EQ(r.Codigo(), "antes") << texto.substr(0, 40);
  }
  // These are valid JSON but not objects, and unlike malformed text they raise EJsonDTO.
  for (const char* texto : {"\"006\"", "6", "true", "-1.5"}) {
    TConteudoResposta r;
    try {
      r.AsJson(texto);
      ADD_FAILURE() << "sem erro: " << texto;
    } catch (const EJsonDTO& e) {
      EXPECT_STREQ(e.what(), "The input value is not a valid Object");
    }
  }
}

TEST(JsonDTO, ListaVaiParaItems) {
  TTudo t;
  // A top-level array goes to the Items field as a whole.
  t.AsJson(R"([1, "dois", {"tres": 3}])");
  ASSERT_TRUE(t.FItems.is_array());
  EXPECT_EQ(t.FItems.size(), 3u);
  // Without an Items field an array changes nothing.
  TConteudoResposta r;
  EXPECT_NO_THROW(r.AsJson("[1,2]"));
  EXPECT_EQ(r.Codigo(), "");
}

TEST(JsonDTO, ConteudoAtualizaSistemaDeServidorAntigoSemHash) {
  TConteudoAtualizaSistema c;
  // A member absent from the input leaves its field at its default.
  c.AsJson(R"({"arquivo":"vBrn.exe","versao":"1.2.3.50","uRL":"https://h/vBrn.zip"})");
  EXPECT_EQ(c.FArquivo, "vBrn.exe");
  EXPECT_EQ(c.FVersao, "1.2.3.50");
  EXPECT_EQ(c.FURL, "https://h/vBrn.zip");
  EXPECT_EQ(c.FHashSHA256, "");
}

TEST(ApiWeb, NomesDosComandosEConteudoCriptografado) {
  EXPECT_EQ(NomeDe(TApiWeb::cmdAtualizaSistema), "cmdAtualizaSistema");
  // The numeric values are checked as well as the names.
  EXPECT_EQ(static_cast<int>(TApiWeb::cmdAtualizaSistema), 4);
  EXPECT_EQ(static_cast<int>(TApiWeb::cmdRecebeWebHook), 5);
  EXPECT_EQ(NomeDe(TApiWeb::cmdWhatsappSuporte), "cmdWhatsappSuporte");

  teste::Instalacao inst;  // no Config.ini: the default key
  EXPECT_EQ(WebKey(), "wuxtel8364");
  TConteudoAtualizaSistema c;
  c.FArquivo = "vBrn.exe";
  TApiWeb api;
  api.FConteudo = ConteudoCriptografado(c);
  // The content is the object's JSON encrypted under the current WebKey, and ConteudoJson reverses
  // it.
  EXPECT_EQ(api.FConteudo, CriptografaByte("wuxtel8364", c.AsJson()));
  EXPECT_EQ(api.ConteudoJson(), c.AsJson());

  // WebKey picks up the new Config.ini without a restart, so content encrypted under the old key
  // no longer decodes until it is encrypted again.
  inst.escreveArquivo(inst.app() / "Config.ini", "[WEBAPI]\nChave=outra-chave\n");
  EXPECT_EQ(WebKey(), "outra-chave");
  EXPECT_NE(api.ConteudoJson(), c.AsJson());
  api.FConteudo = ConteudoCriptografado(c);
  EXPECT_EQ(api.ConteudoJson(), c.AsJson());
}

TEST(ApiWeb, EnvelopeTextoExato) {
  // The exact text has two spaces before each member and a space after the closing brace; the
  // request ids are 0, and Resposta and Mensagem are empty.
  EXPECT_EQ(EnvelopeComando("12345", "tok", "12345678000195", TApiWeb::cmdAtualizaSistema, "0a1b"),
            "{  \"IdcRequisicao\": 0,  \"IdwRequisicao\": 0,  \"Versao\": \"12345\",  \"Token\": \"tok\","
            "  \"CNPJ\": \"12345678000195\",  \"Comando\": \"cmdAtualizaSistema\",  \"Resposta\": \"\","
            "  \"Mensagem\": \"\",  \"Conteudo\": \"0a1b\" } ");
  // Text values are written by the JSON library: a quote cannot end a member early.
  EXPECT_NE(EnvelopeComando("1", "t\"x", "2", TApiWeb::cmdNenhum, "a\"b").find("\"Conteudo\": \"a\\\"b\""),
            std::string::npos);
  EXPECT_NE(EnvelopeComando("1", "t\"x", "2", TApiWeb::cmdNenhum, "a").find("\"Token\": \"t\\\"x\""),
            std::string::npos);
}

}  // namespace
}  // namespace tolvik::web
