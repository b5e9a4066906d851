// libxml2 reading for documents from outside: from memory only, no network, no DTD (a document
// carrying one is refused, so no entity is ever declared or expanded), the library's default depth
// limit, and a size bound checked before parsing. Helpers walk elements by local name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <libxml/tree.h>

#include "host/Dono.h"

namespace tolvik::xml {

using Documento = Dono<xmlDoc, xmlFreeDoc>;

// Parses `texto`; null with `erro` set when it is larger than `limite`, not well-formed, or has
// a document type declaration.
Documento Le(std::string_view texto, std::size_t limite, std::string& erro);

// The root element of a parsed document (never null for a document Le returned).
const xmlNode* Raiz(const xmlDoc* doc);

// Local name of an element.
std::string_view Nome(const xmlNode* no);
// Namespace URI of an element, or empty.
std::string_view Namespace(const xmlNode* no);

// First child element named `nome` (local name), or null; `no` may be null.
const xmlNode* Filho(const xmlNode* no, std::string_view nome);
// Every child element named `nome`, in order.
std::vector<const xmlNode*> Filhos(const xmlNode* no, std::string_view nome);
// First child element of any name, or null.
const xmlNode* PrimeiroFilho(const xmlNode* no);
// Follows a path of child names ("infNFe/ide"); null when a step is missing.
const xmlNode* Caminho(const xmlNode* no, std::string_view caminho);

// The text of an element (its text and CDATA children, concatenated); empty for null.
std::string Texto(const xmlNode* no);
// The text of the child `nome`, or empty.
std::string TextoFilho(const xmlNode* no, std::string_view nome);
// The value of attribute `nome`, or empty.
std::string Atributo(const xmlNode* no, std::string_view nome);

// First element named `nome` anywhere below `no` (depth first, `no` included).
const xmlNode* Procura(const xmlNode* no, std::string_view nome);

}  // namespace tolvik::xml
