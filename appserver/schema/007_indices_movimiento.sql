-- Versión 7: índices del movimiento de personal. Los desgloses por centro de costo y por
-- departamento de residencia cuentan los contratos en vigor y los que entran o salen en un
-- periodo; con la marca, las fechas, el centro de costo y el empleado en un índice, y la
-- residencia del empleado en otro, salen de los índices sin leer las filas de los contratos ni
-- las de los empleados.

CREATE INDEX NM_CONTR_MOVI ON NM_CONTR (COD_EMPR, IND_ACTI, FEC_DEJA, FEC_INGR, COD_CCOS, COD_EMPL);
CREATE INDEX BI_EMPLE_RESI ON BI_EMPLE (COD_EMPR, COD_EMPL, PAI_RESI, DTO_RESI);
ANALYZE NM_CONTR;
ANALYZE BI_EMPLE;
