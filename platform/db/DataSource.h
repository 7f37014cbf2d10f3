// Names a dataset for the grids that show it and the datasets that follow it.
#pragma once

#include <QObject>

class Query;

class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(Query *dataSet = nullptr, QObject *parent = nullptr) : QObject(parent), m_dataSet(dataSet) {}
    Query *DataSet() const { return m_dataSet; }
    void setDataSet(Query *dataSet) { m_dataSet = dataSet; }

private:
    Query *m_dataSet;
};
