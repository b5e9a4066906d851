/*
  Schema of the XML database (archived fiscal XML documents of the host ERP).
  Run by scripts/create-databases right after CREATE DATABASE (dialect 3, WIN1252).
*/

SET SQL DIALECT 3;
SET AUTODDL ON;

/* One archived file per document key: the 44-digit access key, an event file identifier (up to
   52 characters) or a key followed by "DFe". ARQUIVO holds the file's bytes as read. */
CREATE TABLE XML (
  CHAVE    VARCHAR(60) NOT NULL,
  ARQUIVO  BLOB SUB_TYPE 0,
  CONSTRAINT PK_XML PRIMARY KEY (CHAVE)
);

COMMIT;
