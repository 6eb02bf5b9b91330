-- Versión 6: la bitácora de la administración del servidor. Cada acción de zentar-admin (crear
-- o actualizar la base, cuentas, contraseñas, bloqueos, empresas y permisos) queda aquí con
-- quién la hizo (el usuario del sistema y el equipo), en la misma transacción que el cambio.
-- Nunca guarda una contraseña. Las sentencias de los clientes no la alcanzan.

{IF SQLITE}
CREATE TABLE sv.SV_BITAC (
  RMT_BITA INTEGER NOT NULL,
  FEC_BITA TIMESTAMP NOT NULL,
  USU_SIST VARCHAR(64) NOT NULL,
  EQU_SIST VARCHAR(64),
  ACC_BITA VARCHAR(30) NOT NULL,
  TXT_BITA VARCHAR(400),
  PRIMARY KEY (RMT_BITA)
);
{fi}
{IF PG}
CREATE TABLE SV_BITAC (
  RMT_BITA INTEGER NOT NULL,
  FEC_BITA TIMESTAMP NOT NULL,
  USU_SIST VARCHAR(64) NOT NULL,
  EQU_SIST VARCHAR(64),
  ACC_BITA VARCHAR(30) NOT NULL,
  TXT_BITA VARCHAR(400),
  PRIMARY KEY (RMT_BITA)
);
{fi}
