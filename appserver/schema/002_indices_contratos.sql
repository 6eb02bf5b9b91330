-- Versión 2: índices de los contratos para la selección de ingresos y retiros por periodo.
-- Con la empresa y la marca de actividad delante de la fecha de ingreso, los contratos activos
-- ingresados hasta una fecha salen del índice sin leer los demás; con la marca de actividad
-- detrás de la fecha de retiro, los retirados del periodo se eligen sin leer las filas de los
-- que no lo están. El segundo cubre lo que hacía el índice por empresa y fecha de retiro.

CREATE INDEX NM_CONTR_ACTI_INGR ON NM_CONTR (COD_EMPR, IND_ACTI, FEC_INGR);
CREATE INDEX NM_CONTR_DEJA_ACTI ON NM_CONTR (COD_EMPR, FEC_DEJA, IND_ACTI);
DROP INDEX NM_CONTR_DEJA;
-- Las estadísticas del planificador alcanzan también a los índices nuevos (sin ellas, las que ya
-- hubiera lo llevarían a recorrer todos los contratos de la empresa).
ANALYZE NM_CONTR;
