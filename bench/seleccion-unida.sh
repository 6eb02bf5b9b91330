# The listing's standard selection of company 1 between two stored dates, with the joins that
# give the names and codes of its derived fields (employee names, cost centre, leaving reason,
# residence): the statement the database's own shell runs in the side-by-side benchmarks.
# Sourced by bench/side_by_side.sh and scripts/net-side-by-side.sh.
#   seleccion_unida DESDE HASTA [ESQUEMA] [CONVERSION]
# DESDE and HASTA as stored ("yyyy-mm-dd hh:nn:ss.zzz"); ESQUEMA the tables' prefix ("zentar."
# on PostgreSQL); CONVERSION what follows each date literal ("::timestamp" on PostgreSQL).
seleccion_unida() {
  local d=$1 h=$2 p=${3:-} cast=${4:-}
  cat <<SQL
SELECT PA.COD_EMPR, CO.COD_EMPL, CO.NRO_CONT, CO.COD_CCOS, CO.FEC_INGR, CO.FEC_DEJA, CO.COD_MDEJ,
       CO.TIP_CONT, CO.IND_ACTI, CO.ACT_USUA, CO.ACT_HORA, CO.ACT_ESTA, PA.SAL_MINL, CO.SUE_BASI,
       CO.COD_TNOM, CO.COD_GPRO, CO.RMT_NIVE, CO.COD_NIV1, CO.COD_NIV2, CO.COD_NIV3, CO.COD_NIV4,
       CO.COD_NIV5, CO.COD_NIV6, CO.COD_NIV7, CO.FEC_CONT,
       EM.APE_EMPL, EM.NOM_EMPL, CC.NOM_CCOS, MD.NOM_MDEJ,
       COALESCE(EM.PAI_RESI, 0), COALESCE(EM.DTO_RESI, 0), COALESCE(EM.MPI_RESI, 0),
       COALESCE(EM.LOC_RESI, 0), NULL, DP.NOM_MPIO, MP.NOM_MPIO
  FROM ${p}NM_PARAM PA
  JOIN ${p}NM_CONTR CO ON CO.COD_EMPR = PA.COD_EMPR
  LEFT JOIN ${p}BI_EMPLE EM ON EM.COD_EMPR = CO.COD_EMPR AND EM.COD_EMPL = CO.COD_EMPL
  LEFT JOIN ${p}GN_CCOST CC ON CC.COD_EMPR = CO.COD_EMPR AND CC.COD_CCOS = CO.COD_CCOS
  LEFT JOIN ${p}NM_MDEJA MD ON MD.COD_EMPR = CO.COD_EMPR AND MD.COD_MDEJ = CO.COD_MDEJ
  LEFT JOIN ${p}GN_DIVIP DP ON DP.COD_PAIS = EM.PAI_RESI AND DP.COD_DPTO = EM.DTO_RESI
                       AND DP.COD_MPIO = 0 AND DP.COD_LOCA = 0
  LEFT JOIN ${p}GN_DIVIP MP ON MP.COD_PAIS = EM.PAI_RESI AND MP.COD_DPTO = EM.DTO_RESI
                       AND MP.COD_MPIO = EM.MPI_RESI AND MP.COD_LOCA = 0
 WHERE PA.COD_EMPR = 1
   AND ((CO.FEC_INGR >= '$d'$cast AND CO.FEC_INGR <= '$h'$cast)
     OR ((CO.FEC_DEJA >= '$d'$cast AND CO.FEC_DEJA <= '$h'$cast) AND CO.IND_ACTI = 'I'))
SQL
}
