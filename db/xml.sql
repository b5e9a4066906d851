/*
  Schema of the XML database (archived fiscal XML documents of the host ERP).
  Run by scripts/create-databases right after CREATE DATABASE (dialect 3, WIN1252).
  The tables of the XML archive are added here together with the code that uses them.
*/

SET SQL DIALECT 3;
SET AUTODDL ON;

COMMIT;
