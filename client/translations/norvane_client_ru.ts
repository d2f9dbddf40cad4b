<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>norvane::client::AboutBox</name>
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
    <name>norvane::client::AddServerDialog</name>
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
        <source>Launch scanning process</source>
        <translation>Запустить сканирование</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Прервать</translation>
    </message>
    <message>
        <source>Autoscan with delay</source>
        <translation>Автосканирование с задержкой</translation>
    </message>
    <message>
        <source>Check for set up timer</source>
        <translation>Использовать сканирование по таймеру</translation>
    </message>
    <message>
        <source>Delay for source changing, seconds</source>
        <translation>Пауза между перед запуском сканирования</translation>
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
    <message>
        <source>Scan &amp;multiple documents</source>
        <translation>&amp;Многостраничное сканирование</translation>
    </message>
    <message>
        <source>Create one file for &amp;each image</source>
        <translation>Создавать &amp;отдельный файлы</translation>
    </message>
    <message>
        <source>Create a single multi&amp;page file</source>
        <translation>Создать о&amp;дин файл</translation>
    </message>
    <message>
        <source>&amp;Auto feeder</source>
        <translation>&amp;Автоподатчик</translation>
    </message>
    <message>
        <source>&amp;Both sides</source>
        <translation>О&amp;бе стороны</translation>
    </message>
    <message>
        <source>Skip b&amp;lank pages</source>
        <translation>Пропускать п&amp;устые страницы</translation>
    </message>
    <message>
        <source>S&amp;can</source>
        <translation>&amp;Сканировать</translation>
    </message>
    <message>
        <source>Pre&amp;view</source>
        <translation>Просмо&amp;тр</translation>
    </message>
    <message>
        <source>Show a quick low-resolution scan of the whole glass</source>
        <translation>Быстрое сканирование всего стекла в низком разрешении</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Просмотр</translation>
    </message>
    <message>
        <source>Press Preview to see how the page lies on the glass.</source>
        <translation>Нажмите «Просмотр», чтобы увидеть, как лежит страница на стекле.</translation>
    </message>
    <message>
        <source>Stop the running scan and discard what it received (Esc)</source>
        <translation>Остановить сканирование и отбросить принятое (Esc)</translation>
    </message>
    <message>
        <source>Open file</source>
        <translation>Открыть файл</translation>
    </message>
    <message>
        <source>Open folder</source>
        <translation>Открыть папку</translation>
    </message>
    <message>
        <source>Use &amp;timer</source>
        <translation>Использовать та&amp;ймер</translation>
    </message>
    <message>
        <source>&amp;Delay</source>
        <translation>Пау&amp;за</translation>
    </message>
    <message>
        <source>&amp;Quantity</source>
        <translation>&amp;Количество</translation>
    </message>
    <message>
        <source>&amp;Resolution</source>
        <translation>&amp;Разрешение</translation>
    </message>
    <message>
        <source>C&amp;olor mode</source>
        <translation>Режим &amp;цвета</translation>
    </message>
    <message>
        <source>Qualit&amp;y</source>
        <translation>Ка&amp;чество</translation>
    </message>
    <message>
        <source>TIFF compressio&amp;n</source>
        <translation>С&amp;жатие TIFF</translation>
    </message>
    <message>
        <source>%1 of %2, next in %3 s</source>
        <translation>%1 из %2, следующее через %3 с</translation>
    </message>
    <message>
        <source>%1 / %2 KB</source>
        <translation>%1 / %2 КБ</translation>
    </message>
    <message>
        <source>Stored %1 in %2</source>
        <translation>Сохранён %1 в %2</translation>
    </message>
    <message>
        <source>Stored %1 files, the last %2, in %3</source>
        <translation>Сохранено файлов: %1, последний %2, в %3</translation>
    </message>
    <message>
        <source>Scan finished</source>
        <translation>Сканирование завершено</translation>
    </message>
    <message>
        <source>Choose a scanner for the preview</source>
        <translation>Выберите сканер для просмотра</translation>
    </message>
    <message>
        <source>Fetching the preview...</source>
        <translation>Получение изображения для просмотра...</translation>
    </message>
    <message>
        <source>The server&apos;s preview is no picture</source>
        <translation>Присланное сервером изображение для просмотра не читается</translation>
    </message>
    <message>
        <source>The server sent no preview: the scanner may be off, jammed or in use by another client</source>
        <translation>Сервер не прислал изображение: сканер выключен, в нём застрял лист или он занят другим клиентом</translation>
    </message>
    <message>
        <source>A scan is running. Quit and discard the page it is receiving?</source>
        <translation>Идёт сканирование. Выйти и отбросить принимаемую страницу?</translation>
    </message>
    <message>
        <source>No page was scanned: nothing was stored</source>
        <comment>IDS_120</comment>
        <translation>Ни одна страница не отсканирована: ничего не сохранено</translation>
    </message>
    <message>
        <source>No compression</source>
        <translation>Без сжатия</translation>
    </message>
    <message>
        <source>CCITT Huffman RLE</source>
        <translation>CCITT, кодирование Хаффмана (RLE)</translation>
    </message>
    <message>
        <source>CCITT Group 3 fax</source>
        <translation>CCITT, факс группы 3</translation>
    </message>
    <message>
        <source>CCITT Group 4 fax</source>
        <translation>CCITT, факс группы 4</translation>
    </message>
    <message>
        <source>LZW compression</source>
        <translation>Сжатие LZW</translation>
    </message>
    <message>
        <source>JPEG DCT</source>
        <translation>JPEG (DCT)</translation>
    </message>
    <message>
        <source>Generic RLE</source>
        <translation>RLE (PackBits)</translation>
    </message>
    <message>
        <source>This scanner scans one side only: the backs are not scanned</source>
        <translation>Этот сканер сканирует только одну сторону: обороты не будут отсканированы</translation>
    </message>
    <message>
        <source>Pages</source>
        <translation>Страницы</translation>
    </message>
    <message>
        <source>Turn, delete and move the stored pages</source>
        <translation>Повернуть, удалить и переставить сохранённые страницы</translation>
    </message>
    <message>
        <source>Sorta&amp;ble file names</source>
        <translation>&amp;Сортируемые имена файлов</translation>
    </message>
    <message>
        <source>Name page files by year, month, day and time, and feeder pages by a padded number, so that they sort in order: img_2027-01-04_18-26-44.jpg</source>
        <translation>Называть файлы по году, месяцу, дню и времени, а страницы автоподатчика — номером с нулями, чтобы они шли по порядку: img_2027-01-04_18-26-44.jpg</translation>
    </message>
    <message>
        <source>Scanning %1:%2</source>
        <translation>Сканирование %1:%2</translation>
    </message>
    <message>
        <source>There is no scanner to scan with: the server lists none</source>
        <translation>Нет сканера: сервер не сообщил ни одного</translation>
    </message>
    <message>
        <source>No program of this desktop opens %1</source>
        <translation>Ни одна программа рабочего стола не открывает %1</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <comment>IDS_204</comment>
        <translation>Отменено</translation>
    </message>
    <message>
        <source> (no computer is known by the name %1)</source>
        <comment>IDS_205</comment>
        <translation> (компьютер с именем %1 не найден)</translation>
    </message>
    <message>
        <source> (%1 refused the connection: no server listens on port %2)</source>
        <comment>IDS_206</comment>
        <translation> (%1 отклонил подключение: на порту %2 сервер не работает)</translation>
    </message>
    <message>
        <source> (%1 did not answer within %2 s)</source>
        <comment>IDS_207</comment>
        <translation> (%1 не ответил за %2 с)</translation>
    </message>
    <message>
        <source> (there is no route to %1)</source>
        <comment>IDS_208</comment>
        <translation> (нет маршрута до %1)</translation>
    </message>
    <message>
        <source>The server sent a file that is no %1 file: it was removed</source>
        <comment>IDS_209</comment>
        <translation>Сервер прислал файл, который не является файлом %1: он удалён</translation>
    </message>
    <message>
        <source>The file of %1 MB does not fit in the %2 MB free in %3: nothing was written</source>
        <comment>IDS_210</comment>
        <translation>Файл размером %1 МБ не помещается в %2 МБ свободного места в %3: ничего не записано</translation>
    </message>
</context>
<context>
    <name>norvane::client::DocumentView</name>
    <message>
        <source>Turn &amp;left</source>
        <translation>Повернуть в&amp;лево</translation>
    </message>
    <message>
        <source>Turn the selected pages a quarter to the left (Ctrl+L)</source>
        <translation>Повернуть выбранные страницы на четверть оборота влево (Ctrl+L)</translation>
    </message>
    <message>
        <source>Turn &amp;right</source>
        <translation>Повернуть вп&amp;раво</translation>
    </message>
    <message>
        <source>Turn the selected pages a quarter to the right (Ctrl+R)</source>
        <translation>Повернуть выбранные страницы на четверть оборота вправо (Ctrl+R)</translation>
    </message>
    <message>
        <source>Move &amp;back</source>
        <translation>Сдвинуть &amp;назад</translation>
    </message>
    <message>
        <source>Move the selected pages one place back; pages can be dragged as well</source>
        <translation>Сдвинуть выбранные страницы на одно место назад; страницы можно и перетаскивать</translation>
    </message>
    <message>
        <source>Move &amp;on</source>
        <translation>Сдвинуть в&amp;перёд</translation>
    </message>
    <message>
        <source>Move the selected pages one place on</source>
        <translation>Сдвинуть выбранные страницы на одно место вперёд</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Удалить</translation>
    </message>
    <message>
        <source>Leave the selected pages out of the document (Del)</source>
        <translation>Убрать выбранные страницы из документа (Del)</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>&amp;Сохранить</translation>
    </message>
    <message>
        <source>Write the pages back into the stored file, which is kept as it was until the new one is whole (Ctrl+S)</source>
        <translation>Записать страницы в сохранённый файл; он остаётся прежним, пока новый не записан целиком (Ctrl+S)</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Закрыть</translation>
    </message>
    <message>
        <source>Page %1</source>
        <translation>Страница %1</translation>
    </message>
    <message>
        <source>Pages</source>
        <translation>Страницы</translation>
    </message>
    <message>
        <source>The stored pages cannot be read: %1</source>
        <translation>Сохранённые страницы не читаются: %1</translation>
    </message>
    <message>
        <source>Pages of %1</source>
        <translation>Страницы %1</translation>
    </message>
    <message>
        <source>Pages of %1 files in %2</source>
        <translation>Страницы %1 файлов в %2</translation>
    </message>
    <message>
        <source>The pages could not be saved; the stored file is as it was: %1</source>
        <translation>Страницы не удалось сохранить; сохранённый файл не изменён: %1</translation>
    </message>
    <message>
        <source>Saved</source>
        <translation>Сохранено</translation>
    </message>
    <message>
        <source>Save the changed pages?</source>
        <translation>Сохранить изменённые страницы?</translation>
    </message>
    <message>
        <source>Pages: %1, not saved yet</source>
        <translation>Страниц: %1, не сохранено</translation>
    </message>
    <message>
        <source>Pages: %1</source>
        <translation>Страниц: %1</translation>
    </message>
</context>
<context>
    <name>norvane::client::HelpWindow</name>
    <message>
        <source>The help page %1 is missing.</source>
        <translation>Страница справки %1 не найдена.</translation>
    </message>
    <message>
        <source>Norvane Client Help</source>
        <translation>Справка клиента Norvane</translation>
    </message>
</context>
<context>
    <name>norvane::client::PagingDialog</name>
    <message>
        <source>Scanning...</source>
        <translation>Идет сканирование...</translation>
    </message>
    <message>
        <source>Page number</source>
        <translation>Сканирование, стр.</translation>
    </message>
    <message>
        <source>&amp;Next</source>
        <translation>&amp;Следующий</translation>
    </message>
    <message>
        <source>&amp;Finish</source>
        <translation>&amp;Завершить</translation>
    </message>
    <message>
        <source>End the document here and store the pages scanned</source>
        <translation>Завершить документ и сохранить отсканированные страницы</translation>
    </message>
    <message>
        <source>Scanning the page on the glass...</source>
        <translation>Сканируется страница на стекле...</translation>
    </message>
    <message>
        <source>Lay the first page on the glass and press Next.</source>
        <translation>Положите первую страницу на стекло и нажмите «Следующий».</translation>
    </message>
    <message>
        <source>Pages scanned: %1. Lay the next page on the glass and press Next, or press Finish to store the document.</source>
        <translation>Отсканировано страниц: %1. Положите следующую на стекло и нажмите «Следующий» или «Завершить», чтобы сохранить документ.</translation>
    </message>
    <message>
        <source>Pages scanned: %1. Scanning the next page...</source>
        <translation>Отсканировано страниц: %1. Сканируется следующая...</translation>
    </message>
</context>
</TS>
