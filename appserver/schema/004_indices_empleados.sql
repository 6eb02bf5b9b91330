-- Versión 4: los índices de los contratos por fecha de ingreso y por fecha de retiro llevan
-- también el empleado, de modo que los empleados de los contratos de un periodo (la búsqueda de
-- los nombres de una selección) salen de los índices sin leer las filas de los contratos.
DROP INDEX NM_CONTR_INGR;
CREATE INDEX NM_CONTR_INGR ON NM_CONTR (COD_EMPR, FEC_INGR, COD_EMPL);
DROP INDEX NM_CONTR_DEJA_ACTI;
CREATE INDEX NM_CONTR_DEJA_ACTI ON NM_CONTR (COD_EMPR, FEC_DEJA, IND_ACTI, COD_EMPL);
ANALYZE NM_CONTR;
