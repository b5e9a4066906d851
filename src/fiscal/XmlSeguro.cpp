/*
 * Le turns outside bytes into a libxml2 tree only after size and emptiness checks. It parses with
 * network access and error printing off, then refuses a document with a DTD or without a root. The
 * helpers then walk the tree read-only by local name, ignoring namespaces. Each helper accepts a
 * null node, so lookups chain without checks. Texts and attributes are copied into std::string,
 * but names are views into the tree and stay valid only while the document lives.
 */
#include "fiscal/XmlSeguro.h"

#include <climits>
#include <cstring>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

namespace tolvik::xml {

namespace {

// A null xmlChar pointer becomes an empty view, since a string_view cannot be built from null.
std::string_view Vista(const xmlChar* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

}  // namespace

Documento Le(std::string_view texto, std::size_t limite, std::string& erro) {
  erro.clear();
  // xmlCtxtReadMemory takes an int length, so a text above INT_MAX would wrap on the cast even
  // under a larger limit.
  if (texto.size() > limite || texto.size() > static_cast<std::size_t>(INT_MAX)) {
    erro = "XML maior que o limite de " + std::to_string(limite) + " bytes";
    return nullptr;
  }
  if (texto.empty()) {
    erro = "XML vazio";
    return nullptr;
  }
  Dono<xmlParserCtxt, xmlFreeParserCtxt> ctx(xmlNewParserCtxt());
  if (!ctx) {
    erro = "Sem memória para o XML";
    return nullptr;
  }
  // No XML_PARSE_NOENT (entities stay unexpanded), no DTDLOAD, no HUGE (default depth limits).
  const int opcoes = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
  Documento doc(xmlCtxtReadMemory(ctx.get(), texto.data(), static_cast<int>(texto.size()), "documento.xml",
                                  nullptr, opcoes));
  // Both the returned tree and the context's wellFormed flag are checked, so any recorded
  // well-formedness error refuses the document.
  if (!doc || !ctx->wellFormed) {
    const xmlError* e = xmlCtxtGetLastError(ctx.get());
    std::string msg = e && e->message ? e->message : "documento inválido";
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    erro = "XML mal formado: " + msg;
    if (e && e->line > 0) erro += " (linha " + std::to_string(e->line) + ")";
    return nullptr;
  }
  // Either subset means a DOCTYPE was present. Refusing it here is what keeps entity declarations
  // out, because the parse options alone do not forbid them.
  if (doc->intSubset || doc->extSubset) {
    erro = "XML com declaração de tipo de documento (DTD) não é aceito";
    return nullptr;
  }
  if (!xmlDocGetRootElement(doc.get())) {
    erro = "XML sem elemento raiz";
    return nullptr;
  }
  return doc;
}

const xmlNode* Raiz(const xmlDoc* doc) { return xmlDocGetRootElement(const_cast<xmlDoc*>(doc)); }

std::string_view Nome(const xmlNode* no) { return no ? Vista(no->name) : std::string_view(); }

std::string_view Namespace(const xmlNode* no) {
  return no && no->ns ? Vista(no->ns->href) : std::string_view();
}

// Matches the local name only, so a prefixed and an unprefixed element match alike. Text, comment
// and other non-element children are skipped.
const xmlNode* Filho(const xmlNode* no, std::string_view nome) {
  if (!no) return nullptr;
  for (const xmlNode* c = no->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && Vista(c->name) == nome) return c;
  return nullptr;
}

std::vector<const xmlNode*> Filhos(const xmlNode* no, std::string_view nome) {
  std::vector<const xmlNode*> r;
  if (!no) return r;
  for (const xmlNode* c = no->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && Vista(c->name) == nome) r.push_back(c);
  return r;
}

const xmlNode* PrimeiroFilho(const xmlNode* no) {
  if (!no) return nullptr;
  for (const xmlNode* c = no->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) return c;
  return nullptr;
}

// For "infNFe/ide" this does Filho(no, "infNFe") and then Filho(that, "ide"). An empty path
// returns `no` itself, and a trailing slash is ignored.
const xmlNode* Caminho(const xmlNode* no, std::string_view caminho) {
  while (no && !caminho.empty()) {
    const auto barra = caminho.find('/');
    no = Filho(no, caminho.substr(0, barra));
    caminho = barra == std::string_view::npos ? std::string_view() : caminho.substr(barra + 1);
  }
  return no;
}

// Only direct text and CDATA children count: for <a>x<b>y</b>z</a> the result is "xz".
std::string Texto(const xmlNode* no) {
  std::string r;
  if (!no) return r;
  for (const xmlNode* c = no->children; c; c = c->next)
    if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
      r += reinterpret_cast<const char*>(c->content);
  return r;
}

std::string TextoFilho(const xmlNode* no, std::string_view nome) { return Texto(Filho(no, nome)); }

// The first attribute with that local name wins, whatever its namespace. Its value is joined from
// the attribute's child nodes.
std::string Atributo(const xmlNode* no, std::string_view nome) {
  if (!no) return {};
  for (const xmlAttr* a = no->properties; a; a = a->next)
    if (Vista(a->name) == nome) {
      std::string r;
      for (const xmlNode* c = a->children; c; c = c->next)
        if (c->content) r += reinterpret_cast<const char*>(c->content);
      return r;
    }
  return {};
}

const xmlNode* Procura(const xmlNode* no, std::string_view nome) {
  // Iterative depth-first walk: no recursion on hostile depth.
  const xmlNode* atual = no;
  while (atual) {
    if (atual->type == XML_ELEMENT_NODE && Vista(atual->name) == nome) return atual;
    if (atual->children) {
      atual = atual->children;
      continue;
    }
    while (atual && atual != no && !atual->next) atual = atual->parent;
    if (!atual || atual == no) return nullptr;
    atual = atual->next;
  }
  return nullptr;
}

}  // namespace tolvik::xml
