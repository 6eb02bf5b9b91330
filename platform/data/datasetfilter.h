// The client-side filter of a dataset: a small expression language of comparisons between
// fields and constants, combined with AND, OR, NOT and brackets ("cod_pais > 0",
// "ind_acti = 'A' and (cod_ccos <> 3 or fec_deja is null)"). Used only by TDataSet.
//
// Names are field names (without case; [bracketed] when they hold blanks); constants are
// numbers, 'texts' (a doubled quote is one quote) and NULL. Operators: = <> != < > <= >=,
// IS [NOT] NULL. A comparison with a null field is false. Texts compare with case; a text
// compared with a number or a date is read as one. A malformed text raises EDatabaseError
// when the filter is set; an unknown field name when it is applied. Brackets and NOTs nest at most
// 64 deep (a deeper text is refused as malformed); chains of AND and OR may be of any length.
#pragma once

#include "platform/core/variant.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TDataSet;

class DataSetFilter final
{
public:
    // Parses the text; raises EDatabaseError on a malformed one.
    explicit DataSetFilter(const QString& text);
    ~DataSetFilter();

    // Resolves the field names against the dataset's fields.
    void bind(const TDataSet& dataset);
    bool accepts(TDataSet& dataset, std::int64_t physRow) const;

    struct Node;

private:
    std::unique_ptr<Node> root_;
};
