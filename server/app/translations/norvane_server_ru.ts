<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>norvane::server::ServerMainWindow</name>
    <message>
        <source>Norvane clients: port %1</source>
        <translation>Клиенты Norvane: порт %1</translation>
    </message>
    <message>
        <source>Not listening</source>
        <translation>Не принимает подключений</translation>
    </message>
    <message>
        <source>Web page and eSCL: http://%1:%2/</source>
        <translation>Веб-страница и eSCL: http://%1:%2/</translation>
    </message>
    <message>
        <source>Scanners: none offered yet</source>
        <translation>Сканеры: пока ни одного</translation>
    </message>
    <message>
        <source>Scanners: %1</source>
        <translation>Сканеры: %1</translation>
    </message>
    <message>
        <source>Clients served: %1</source>
        <translation>Обслужено клиентов: %1</translation>
    </message>
    <message>
        <source>A client is being served now</source>
        <translation>Сейчас обслуживается клиент</translation>
    </message>
    <message>
        <source>A client is being served. Stop the server and cut its connection?</source>
        <translation>Сейчас обслуживается клиент. Остановить сервер и разорвать его подключение?</translation>
    </message>
</context>
</TS>
