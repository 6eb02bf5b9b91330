# The statements with which the database's own shell writes, byte for byte, what the batch writes
# for the listing's selection of company 1 between two stored dates (its standard selection, as
# the module states it, rows in the same order): the grid's text export (tabs, CR LF), the flat
# file in its two layouts (to be piped through `iconv -t WINDOWS-1252`), and the rows the
# standard and division reports print (for bench/anclas/zentar-ancla-pdf). Sourced by
# bench/side_by_side.sh, which checks the bytes against the batch's before it times them.
#   texto_sql DESDE HASTA, plano_fijo_sql DESDE HASTA, plano_separado_sql DESDE HASTA,
#   reporte_sql DESDE HASTA, division_sql DESDE HASTA
# DESDE and HASTA as stored ("yyyy-mm-dd hh:nn:ss.zzz").
# shellcheck shell=bash

# dd/mm/yyyy of a stored date; a whole number without its ".0"; runs of zeros and blanks.
_fecha() { echo "(substr($1, 9, 2) || '/' || substr($1, 6, 2) || '/' || substr($1, 1, 4))"; }
_aaaammdd() { echo "(substr($1, 1, 4) || substr($1, 6, 2) || substr($1, 9, 2))"; }
_entero() { echo "(CASE WHEN $1 = CAST($1 AS INTEGER) THEN CAST($1 AS INTEGER) ELSE $1 END)"; }
_ceros() { printf "'%*s'" "$1" '' | tr ' ' 0; }
_blancos() { printf "'%*s'" "$1" ''; }
# A number's text in N places: its first N, or zeros in front.
_numero() {
  echo "(CASE WHEN length($2) >= $1 THEN substr($2, 1, $1)" \
    "ELSE substr($(_ceros "$1") || $2, -$1) END)"
}
# A text in N places: its first N, or blanks after.
_ajustado() { echo "substr(COALESCE($2, '') || $(_blancos "$1"), 1, $1)"; }

# The selection's tables and condition; JOINS go after the contracts.
_donde() { # desde hasta [joins]
  cat <<SQL
  FROM NM_PARAM PA, NM_CONTR CO ${3:-}
 WHERE CO.COD_EMPR = PA.COD_EMPR
   AND ((CO.FEC_INGR >= '$1' AND CO.FEC_INGR <= '$2')
     OR ((CO.FEC_DEJA >= '$1' AND CO.FEC_DEJA <= '$2') AND CO.IND_ACTI = 'I'))
   AND PA.COD_EMPR = 1
SQL
}
_empleado="LEFT JOIN BI_EMPLE EM ON EM.COD_EMPR = CO.COD_EMPR AND EM.COD_EMPL = CO.COD_EMPL"
_variable() { # alias code
  echo "LEFT JOIN NM_DECON $1 ON $1.COD_EMPR = CO.COD_EMPR AND $1.COD_EMPL = CO.COD_EMPL" \
    "AND $1.NRO_CONT = CO.NRO_CONT AND $1.COD_VARI = '$2'"
}

# The exported fields: the selection's own, without the audit fields.
texto_sql() {
  cat <<SQL
SELECT PA.COD_EMPR, $(_entero CO.COD_EMPL), CO.NRO_CONT, CO.COD_CCOS, $(_fecha CO.FEC_INGR),
       $(_fecha CO.FEC_DEJA), CO.COD_MDEJ, CO.TIP_CONT, CO.IND_ACTI, $(_entero PA.SAL_MINL),
       $(_entero CO.SUE_BASI), CO.COD_TNOM, CO.COD_GPRO, CO.RMT_NIVE, CO.COD_NIV1, CO.COD_NIV2,
       CO.COD_NIV3, CO.COD_NIV4, CO.COD_NIV5, CO.COD_NIV6, CO.COD_NIV7, $(_fecha CO.FEC_CONT)
$(_donde "$1" "$2")
SQL
}

# The fixed layout: a header with today, 102-character records of the contracts whose employee
# exists, a closing record with the count of the selection and its two records.
plano_fijo_sql() {
  cat <<SQL
SELECT '0' || strftime('%Y%m%d', 'now', 'localtime') || $(_ceros 93)
UNION ALL
SELECT * FROM (
SELECT CASE WHEN trim(CO.IND_ACTI) = 'I' THEN '3' ELSE '1' END
       || $(_numero 11 "$(_entero CO.COD_EMPL)") || $(_numero 16 "$(_entero CO.COD_EMPL)")
       || $(_ajustado 17 EM.APE_EMPL) || $(_ajustado 13 EM.NOM_EMPL)
       || COALESCE($(_aaaammdd EM.FEC_NACI), '18991230')
       || CASE WHEN EM.SEX_EMPL = 'M' THEN '1' ELSE '2' END || $(_ceros 35)
$(_donde "$1" "$2" "${_empleado/LEFT /}"))
UNION ALL
SELECT '9' || $(_numero 9 "(COUNT(*) + 2)") || $(_ceros 92)
$(_donde "$1" "$2")
SQL
}

# The comma-separated layout: fixed-width fields, the mark from the contract's variables, its
# state and its salary against four minimum wages; a contract without its date is left out.
plano_separado_sql() {
  cat <<SQL
SELECT $(_ajustado 11 "$(_entero CO.COD_EMPL)") || ',1, ,' || $(_ajustado 13 PA.COD_EMPR) || ',00,'
       || $(_blancos 5) || ','
       || $(_ajustado 35 "(COALESCE(EM.APE_EMPL, '') || ' ' || COALESCE(EM.NOM_EMPL, ''))")
       || ',' || $(_blancos 50) || ','
       || $(_aaaammdd "(CASE WHEN trim(CO.IND_ACTI) = 'I' THEN CO.FEC_DEJA ELSE CO.FEC_INGR END)")
       || ','
       || CASE trim(CO.IND_ACTI)
          WHEN 'I' THEN CASE WHEN VM.COD_VARI IS NULL THEN ''
                             WHEN trim(VM.VAL_VARI) = 'S' THEN '2,' ELSE '1,' END
          WHEN 'P' THEN '3,' WHEN 'B' THEN '3,' WHEN 'J' THEN '3,'
          WHEN 'A' THEN CASE WHEN VM.COD_VARI IS NULL AND SB.COD_VARI IS NOT NULL
                               THEN CASE WHEN trim(SB.VAL_VARI) = 'S' THEN '4,' ELSE '' END
                             WHEN CO.SUE_BASI IS NOT NULL AND PA.SAL_MINL IS NOT NULL
                                  AND round(CO.SUE_BASI) > 4 * round(PA.SAL_MINL) THEN '5,'
                             ELSE '' END
          ELSE '' END
       || $(_blancos 33) || ','
$(_donde "$1" "$2" "$_empleado $(_variable VM VAR_MUER) $(_variable SB REC_SBOE)")
   AND (CASE WHEN trim(CO.IND_ACTI) = 'I' THEN CO.FEC_DEJA ELSE CO.FEC_INGR END) IS NOT NULL
SQL
}

# What a row of the standard report prints: six values on its first line, two labelled names
# on the second.
reporte_sql() {
  cat <<SQL
SELECT $(_entero CO.COD_EMPL), COALESCE(EM.APE_EMPL, '') || ' ' || COALESCE(EM.NOM_EMPL, ''),
       CO.NRO_CONT, CASE CO.TIP_CONT WHEN 'I' THEN 'Indefinido' WHEN 'F' THEN 'Fijo'
                                     ELSE 'Otro' END,
       $(_fecha CO.FEC_INGR), $(_fecha CO.FEC_DEJA), 'Centro Costo:', CC.NOM_CCOS,
       'Motivo del Movimiento:', MD.NOM_MDEJ
$(_donde "$1" "$2" "$_empleado LEFT JOIN GN_CCOST CC ON CC.COD_EMPR = CO.COD_EMPR AND
  CC.COD_CCOS = CO.COD_CCOS LEFT JOIN NM_MDEJA MD ON MD.COD_EMPR = CO.COD_EMPR AND
  MD.COD_MDEJ = CO.COD_MDEJ")
SQL
}

# The division report's rows: the division selection counted per residence and cost centre.
division_sql() {
  cat <<SQL
SELECT CO.COD_CCOS, CC.NOM_CCOS,
       SUM(CO.FEC_INGR >= '$1'), SUM(CO.IND_ACTI <> 'A'), SUM(CO.FEC_DEJA >= '$1'),
       SUM(CO.IND_ACTI = 'T'), SUM(CO.IND_ACTI = 'A'), COUNT(*), SUM(CO.IND_ACTI = 'I')
  FROM NM_PARAM PA, NM_CONTR CO $_empleado
  LEFT JOIN GN_CCOST CC ON CC.COD_EMPR = CO.COD_EMPR AND CC.COD_CCOS = CO.COD_CCOS
 WHERE CO.COD_EMPR = PA.COD_EMPR AND PA.COD_EMPR = 1
   AND ((CO.FEC_INGR <= '$2' AND CO.IND_ACTI = 'A')
     OR (CO.IND_ACTI <> 'A' AND CO.FEC_DEJA >= '$1' AND CO.FEC_DEJA <= '$2'))
 GROUP BY EM.DTO_RESI, EM.MPI_RESI, CO.COD_CCOS
 ORDER BY EM.DTO_RESI, EM.MPI_RESI, CO.COD_CCOS
SQL
}
