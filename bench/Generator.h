// Makes large catalogues for measuring the program: invented films, boxes,
// actors, categories, people and lendings in the catalogue's own schema.
#pragma once

#include <QString>
#include <QtGlobal>

// Writes a new catalogue at path, replacing any file there, with the given
// number of films; links and lendings grow with the films (2 actors and
// 1 category per film, a lending for every second film, a tenth of them open),
// while 2,000 boxes, 5,000 actors, 100 categories and 500 people stay fixed.
// The same films and seed always give the same content.
// Throws std::runtime_error when the file cannot be written.
void GenerateCatalogue(const QString &path, int films, quint32 seed = 1);
