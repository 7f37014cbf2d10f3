-- The catalogue of a home film collection: films on numbered discs, the boxes
-- that hold them, actors, categories, directors, borrowers and lendings.
-- Keys count from 1 and are never reused; 0 in a reference means "none".
-- Dates are day counts from 30 December 1899 with the time as the fraction.
-- Text lengths are checked here, so an overlong value is refused, not cut.
-- Text is compared by the program's own NOCASE (Unicode-aware); no index is
-- built on text, so another SQLite program's ASCII NOCASE cannot disagree.
-- Each version ends where it sets user_version: a new catalogue runs the whole
-- script, an older one the steps after its own version, once.

CREATE TABLE Film (
  IndFilm INTEGER PRIMARY KEY AUTOINCREMENT,
  NameR TEXT COLLATE NOCASE CHECK (length(NameR) <= 60),
  NameE TEXT COLLATE NOCASE CHECK (length(NameE) <= 60),
  Prim TEXT COLLATE NOCASE CHECK (length(Prim) <= 100),
  toBox INTEGER,
  toDir INTEGER,
  STime REAL
);

CREATE TABLE Box (
  IndBox INTEGER PRIMARY KEY AUTOINCREMENT,
  Nomer TEXT COLLATE NOCASE CHECK (length(Nomer) <= 20),
  Prim TEXT COLLATE NOCASE CHECK (length(Prim) <= 50)
);

CREATE TABLE Actor (
  IndAct INTEGER PRIMARY KEY AUTOINCREMENT,
  Name TEXT COLLATE NOCASE CHECK (length(Name) <= 50)
);

CREATE TABLE Category (
  IndCat INTEGER PRIMARY KEY AUTOINCREMENT,
  Name TEXT COLLATE NOCASE CHECK (length(Name) <= 50)
);

CREATE TABLE Director (
  IndDir INTEGER PRIMARY KEY AUTOINCREMENT,
  Name TEXT COLLATE NOCASE CHECK (length(Name) <= 50)
);

CREATE TABLE Lica (
  IndLic INTEGER PRIMARY KEY AUTOINCREMENT,
  Name TEXT COLLATE NOCASE CHECK (length(Name) <= 50),
  Adr TEXT COLLATE NOCASE CHECK (length(Adr) <= 50),
  Tel TEXT COLLATE NOCASE CHECK (length(Tel) <= 50),
  Prim TEXT COLLATE NOCASE CHECK (length(Prim) <= 50)
);

CREATE TABLE ListAct (
  IndLAct INTEGER PRIMARY KEY AUTOINCREMENT,
  toFilm INTEGER,
  toAct INTEGER
);

CREATE TABLE ListCat (
  IndLCat INTEGER PRIMARY KEY AUTOINCREMENT,
  toFilm INTEGER,
  toCat INTEGER
);

-- Data is the day the disc was given out: today's local date, no time of day.
CREATE TABLE Dvij (
  IndDvij INTEGER PRIMARY KEY AUTOINCREMENT,
  toFilm INTEGER,
  toLic INTEGER,
  Data REAL DEFAULT (julianday('now', 'localtime', 'start of day') - 2415018.5),
  Vozvr REAL
);

CREATE INDEX FilmToBox ON Film (toBox);
CREATE INDEX FilmToDir ON Film (toDir);
CREATE INDEX ListActToFilm ON ListAct (toFilm);
CREATE INDEX ListActToAct ON ListAct (toAct);
CREATE INDEX ListCatToFilm ON ListCat (toFilm);
CREATE INDEX ListCatToCat ON ListCat (toCat);
CREATE INDEX DvijToFilm ON Dvij (toFilm);
CREATE INDEX DvijToLic ON Dvij (toLic);

PRAGMA user_version = 1;

-- Version 2: the day by which a lent disc should come back (NULL: no such day).
ALTER TABLE Dvij ADD COLUMN Srok REAL;
PRAGMA user_version = 2;
