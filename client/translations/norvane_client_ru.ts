<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>norvane::client::Tfrm_About</name>
    <message>
        <source>About Norvane</source>
        <translation>О программе Norvane</translation>
    </message>
    <message>
        <source>Client-server application to scan via network</source>
        <translation>Клиент-серверное приложение для сканирования по сети</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>v. </source>
        <comment>IDS_0</comment>
        <translation>в.</translation>
    </message>
</context>
<context>
    <name>norvane::client::Tfrm_AddServer</name>
    <message>
        <source>Adding new server</source>
        <translation>Добавление нового сервера</translation>
    </message>
    <message>
        <source>Enter the name or the IP address of the computer on which the scan server runs, for example scanroom or 192.168.1.20.</source>
        <translation>Введите имя или IP-адрес компьютера, на котором работает сервер сканирования, например scanroom или 192.168.1.20.</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Добавить</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>You haven&apos;t specified server name or address</source>
        <comment>IDS_0</comment>
        <translation>Не указан адрес сервера либо его имя</translation>
    </message>
    <message>
        <source>Error</source>
        <comment>IDS_1</comment>
        <translation>Ошибка</translation>
    </message>
</context>
<context>
    <name>norvane::client::ClientMainWindow</name>
    <message>
        <source>Servers &amp;&amp; scanners</source>
        <translation>Серверы и сканеры</translation>
    </message>
    <message>
        <source>Available servers</source>
        <translation>Доступные серверы</translation>
    </message>
    <message>
        <source>Add new server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete selected server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scanners installed on current server</source>
        <translation>Сканеры установленные на текущем сервере</translation>
    </message>
    <message>
        <source>Documents</source>
        <translation>Документы</translation>
    </message>
    <message>
        <source>Scan multiple documents</source>
        <translation>Многостраничное сканирование</translation>
    </message>
    <message>
        <source>Create one file for each image</source>
        <translation>Создавать отдельный файлы</translation>
    </message>
    <message>
        <source>Create a single multipage file</source>
        <translation>Создать один файл</translation>
    </message>
    <message>
        <source>Auto feeder</source>
        <translation>Автоподатчик</translation>
    </message>
    <message>
        <source>Both sides</source>
        <translation>Обе стороны</translation>
    </message>
    <message>
        <source>Skip blank pages</source>
        <translation>Пропускать пустые страницы</translation>
    </message>
    <message>
        <source>Scan</source>
        <translation>Сканировать</translation>
    </message>
    <message>
        <source>Launch scanning process</source>
        <translation>Запустить сканирование</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Прервать</translation>
    </message>
    <message>
        <source>Stop the running scan (Esc)</source>
        <translation>Остановить сканирование (Esc)</translation>
    </message>
    <message>
        <source>Autoscan with delay</source>
        <translation>Автосканирование с задержкой</translation>
    </message>
    <message>
        <source>Use timer</source>
        <translation>Использовать таймер</translation>
    </message>
    <message>
        <source>Check for set up timer</source>
        <translation>Использовать сканирование по таймеру</translation>
    </message>
    <message>
        <source>Delay</source>
        <translation>Пауза</translation>
    </message>
    <message>
        <source>Delay for source changing, seconds</source>
        <translation>Пауза между перед запуском сканирования</translation>
    </message>
    <message>
        <source>Quantity</source>
        <translation>Количество</translation>
    </message>
    <message>
        <source>Quantity of pages</source>
        <translation>Количество страниц</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Установки</translation>
    </message>
    <message>
        <source>Resolution</source>
        <translation>Разрешение</translation>
    </message>
    <message>
        <source>Color mode</source>
        <translation>Режим цвета</translation>
    </message>
    <message>
        <source>Black/white</source>
        <translation>Черно-белое</translation>
    </message>
    <message>
        <source>Gray</source>
        <translation>Градации серого</translation>
    </message>
    <message>
        <source>Color</source>
        <translation>Цветное</translation>
    </message>
    <message>
        <source>Destination folder &amp;&amp; format</source>
        <translation>Папка назначения и формат</translation>
    </message>
    <message>
        <source>Destination folder</source>
        <translation>Каталог назначения</translation>
    </message>
    <message>
        <source>Quality</source>
        <translation>Качество</translation>
    </message>
    <message>
        <source>TIFF compression</source>
        <translation>Сжатие TIFF</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Файл</translation>
    </message>
    <message>
        <source>&amp;Scan</source>
        <translation>&amp;Сканировать</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>В&amp;ыход</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Закрыть приложение</translation>
    </message>
    <message>
        <source>Quits the application</source>
        <translation>Закрыть приложение</translation>
    </message>
    <message>
        <source>&amp;Settings</source>
        <translation>&amp;Настройки</translation>
    </message>
    <message>
        <source>&amp;Language</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Помощь</translation>
    </message>
    <message>
        <source>&amp;Contents</source>
        <translation>&amp;Содержание</translation>
    </message>
    <message>
        <source>&amp;Norvane on-line</source>
        <translation>Сай&amp;т Norvane</translation>
    </message>
    <message>
        <source>&amp;About...</source>
        <translation>&amp;О программе...</translation>
    </message>
    <message>
        <source>Pick a folder</source>
        <translation>Укажите папку</translation>
    </message>
    <message>
        <source>Please add at least one server scanner plugged to</source>
        <comment>IDS_7</comment>
        <translation>Необходимо добавить как минимум один сервер</translation>
    </message>
    <message>
        <source>Receiving scanner&apos;s list from server </source>
        <comment>IDS_12</comment>
        <translation>Получение списка сканеров с сервера </translation>
    </message>
    <message>
        <source>Ready</source>
        <comment>IDS_15</comment>
        <translation>Ожидание</translation>
    </message>
    <message>
        <source>This server doesn&apos;t have any TWAIN devices or TWAIN operation error on server</source>
        <comment>IDS_16</comment>
        <translation>Текущий сервер не содержит TWAIN устройств либо произошла ошибка TWAIN устройства на сервере</translation>
    </message>
    <message>
        <source>Can&apos;t communicate with server. Check your server and network connections</source>
        <comment>IDS_17</comment>
        <translation>Невозможно подключиться к серверу. Проверьте сервер и сетевые подключения</translation>
    </message>
    <message>
        <source>Selected server busied by another user. Try another server or wait please.</source>
        <comment>IDS_18</comment>
        <translation>Выбранный сервер занят другим пользователем. Побробуйте другой либо подождите.</translation>
    </message>
    <message>
        <source>Delete selected server from list?</source>
        <comment>IDS_28</comment>
        <translation>Удалить выбранный сервер из списка?</translation>
    </message>
    <message>
        <source>Deleting server</source>
        <comment>IDS_29</comment>
        <translation>Удаление сервера</translation>
    </message>
    <message>
        <source>Starting scanning from remote scanner</source>
        <comment>IDS_87</comment>
        <translation>Запуск сканирования с удаленного сканера</translation>
    </message>
    <message>
        <source>Selected folder doesn&apos;t exists</source>
        <comment>IDS_88</comment>
        <translation>Выбранная папка не существует</translation>
    </message>
    <message>
        <source>Error</source>
        <comment>IDS_89</comment>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Connecting</source>
        <comment>IDS_92</comment>
        <translation>Подключение</translation>
    </message>
    <message>
        <source>Sending parameters to server</source>
        <comment>IDS_93</comment>
        <translation>Отправка параметров на сервер</translation>
    </message>
    <message>
        <source>Start scanning with Timer</source>
        <comment>IDS_95</comment>
        <translation>Запуск сканирования по таймеру</translation>
    </message>
    <message>
        <source>Scanning from remote </source>
        <comment>IDS_97</comment>
        <translation>Сканирование с удаленого </translation>
    </message>
    <message>
        <source> at </source>
        <comment>IDS_98</comment>
        <translation> на </translation>
    </message>
    <message>
        <source>Start scanning from automatic document feeder</source>
        <comment>IDS_102</comment>
        <translation>Сканирование с автоматического податчика документов</translation>
    </message>
    <message>
        <source>Connecting to remote (</source>
        <comment>IDS_106</comment>
        <translation>Подключение к удаленому (</translation>
    </message>
    <message>
        <source>) server</source>
        <comment>IDS_107</comment>
        <translation>) серверу</translation>
    </message>
    <message>
        <source>Connected to remote (</source>
        <comment>IDS_108</comment>
        <translation>Соединен с сервером (</translation>
    </message>
    <message>
        <source>) server. Open scanner</source>
        <comment>IDS_109</comment>
        <translation>) </translation>
    </message>
    <message>
        <source>Sending parameters</source>
        <comment>IDS_111</comment>
        <translation>Отправка параметров</translation>
    </message>
    <message>
        <source>/img-</source>
        <comment>IDS_112</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server stopped answering. Check the server and try again.</source>
        <comment>IDS_200</comment>
        <translation>Сервер перестал отвечать. Проверьте сервер и повторите попытку.</translation>
    </message>
    <message>
        <source>The connection to the server was lost. Check your server and network connections</source>
        <comment>IDS_201</comment>
        <translation>Соединение с сервером потеряно. Проверьте сервер и сетевые подключения</translation>
    </message>
    <message>
        <source>The server sent an empty file: no page was stored</source>
        <comment>IDS_202</comment>
        <translation>Сервер прислал пустой файл: страница не сохранена</translation>
    </message>
    <message>
        <source>The server&apos;s answer is not valid. Check the server&apos;s version</source>
        <comment>IDS_203</comment>
        <translation>Ответ сервера неверен. Проверьте версию сервера</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Сервер</translation>
    </message>
    <message>
        <source>Scanner</source>
        <translation>Сканер</translation>
    </message>
    <message>
        <source>File format</source>
        <translation>Формат файла</translation>
    </message>
    <message>
        <source>%1 (found: %2)</source>
        <translation>%1 (найден: %2)</translation>
    </message>
    <message>
        <source>Found on the local network, not stored: add it with &quot;+&quot; to keep it</source>
        <translation>Найден в локальной сети, в списке не сохранён: чтобы сохранить, добавьте его кнопкой «+»</translation>
    </message>
</context>
<context>
    <name>norvane::client::Tfrm_Process</name>
    <message>
        <source>Scanning...</source>
        <translation>Идет сканирование...</translation>
    </message>
    <message>
        <source>Page number</source>
        <translation>Сканирование, стр.</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Следующий</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Прервать</translation>
    </message>
</context>
</TS>
